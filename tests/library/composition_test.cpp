// Properties of whole calls that catch whole classes of faults (state kept
// between pairs, a wrong stride, a loop order that leaks): splitting the
// receptors or the links over two calls, and moving a receptor or a link to
// another index, give the same cells, bit for bit.
#include <algorithm>
#include <random>

#include "support/call.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

Call random_scenario(std::mt19937 &rng) {
  std::uniform_real_distribution<float> coord(-400.0f, 400.0f), height(-8.0f, 8.0f),
      width(5.0f, 40.0f), bearing(0.0f, 360.0f), z(0.0f, 5.0f);
  std::uniform_int_distribution<int> count(1, 6), type(1, 4), klass(1, 7);
  Call call;
  for (int i = count(rng); i > 0; --i)
    call.links.push_back({coord(rng), coord(rng), coord(rng), coord(rng), width(rng), height(rng),
                          type(rng), 2000.0f, 5.0f});
  for (int j = count(rng) + 2; j > 0; --j)
    call.receptors.push_back({coord(rng), coord(rng), z(rng)});
  call.wind_bearing = bearing(rng);
  call.stability_class = klass(rng);
  call.mixing_height = std::uniform_real_distribution<float>(200.0f, 1500.0f)(rng);
  call.settling_velocity = 0.004f;
  call.deposition_velocity = 0.01f;
  return call;
}

// The cells of `part` equal those of `whole` for the given receptor and link
// indices of the whole.
void expect_cells(const Call &whole, const Call &part, const std::vector<std::size_t> &receptors,
                  const std::vector<std::size_t> &links) {
  for (std::size_t i = 0; i < links.size(); ++i)
    for (std::size_t j = 0; j < receptors.size(); ++j)
      EXPECT_BITS(part.cell(j, i), whole.cell(receptors[j], links[i]));
}

std::vector<std::size_t> indices(std::size_t from, std::size_t to) {
  std::vector<std::size_t> v;
  for (std::size_t k = from; k < to; ++k) v.push_back(k);
  return v;
}

Call subset(const Call &whole, const std::vector<std::size_t> &receptors,
            const std::vector<std::size_t> &links, float wind_bearing) {
  Call part = whole;
  part.wind_bearing = wind_bearing;
  part.receptors.clear();
  part.links.clear();
  part.concentration.clear();
  for (std::size_t j : receptors) part.receptors.push_back(whole.receptors[j]);
  for (std::size_t i : links) part.links.push_back(whole.links[i]);
  part.run();
  return part;
}

TEST(Composition, SplitCallsAndMovedIndicesGiveTheSameCells) {
  std::mt19937 rng(20261222);
  for (int scenario = 0; scenario < 60; ++scenario) {
    SCOPED_TRACE(::testing::Message() << "scenario " << scenario);
    Call whole = random_scenario(rng);
    const float bearing = whole.wind_bearing;
    whole.run();
    const std::size_t n_r = whole.receptors.size(), n_l = whole.links.size();

    const std::vector<std::size_t> all_r = indices(0, n_r), all_l = indices(0, n_l);
    const std::size_t half_r = n_r / 2, half_l = n_l / 2;
    expect_cells(whole, subset(whole, indices(0, half_r), all_l, bearing), indices(0, half_r),
                 all_l);
    expect_cells(whole, subset(whole, indices(half_r, n_r), all_l, bearing), indices(half_r, n_r),
                 all_l);
    expect_cells(whole, subset(whole, all_r, indices(0, half_l), bearing), all_r,
                 indices(0, half_l));
    expect_cells(whole, subset(whole, all_r, indices(half_l, n_l), bearing), all_r,
                 indices(half_l, n_l));

    std::vector<std::size_t> moved_r = all_r, moved_l = all_l;
    std::shuffle(moved_r.begin(), moved_r.end(), rng);
    std::shuffle(moved_l.begin(), moved_l.end(), rng);
    expect_cells(whole, subset(whole, moved_r, moved_l, bearing), moved_r, moved_l);
  }
}

}  // namespace
}  // namespace vornel::testing
