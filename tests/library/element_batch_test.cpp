// The vector forms of the batch evaluation (SSE2, and AVX2 where the
// processor has it), and each form with the proof that drops elements that
// add nothing, against the scalar form without it, element by element, on the
// batches the driver gathers from random links, receptors and weather: every
// cell must carry the same bits.  The whole call runs only the fastest form,
// so this is where the other one is checked; it also reaches the per-lane
// fallbacks (library exponentials and powers, lanes that are not a number).
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "dispersion/element_batch.h"
#include "dispersion/link_contributions.h"
#include "setup/link_length.h"
#include "support/float_bits.h"

namespace vornel::testing {
namespace {

struct Case {
  float wind_speed, wind_bearing, mixing_height, averaging_time, roughness;
  float settling, deposition;
  int32_t stability_class;
  LinkArguments link;
  std::vector<float> rx, ry, rz, start;  // receptors and the cells' values on entry
  std::ptrdiff_t pairs;                  // the call's size, which sets the proof's limits
};

Case random_case(std::mt19937_64 &rng) {
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto pick = [&](std::initializer_list<float> values) {
    return *(values.begin() + rng() % values.size());
  };
  Case c;
  c.wind_speed = pick({0.5f, 1.0f, 2.0f, 5.0f});
  // Oblique, along and across the links, and now and then not a number.
  c.wind_bearing = rng() % 40 == 0 ? NAN : pick({0.0f, 90.0f, 180.0f, 360.0f * unit(rng)});
  c.mixing_height = pick({1000.0f, 5000.0f, 999.99994f, 300.0f, 50.0f, 10.0f + 990.0f * unit(rng)});
  c.averaging_time = pick({60.0f, 15.0f});
  c.roughness = pick({10.0f, 100.0f, 1.0f});
  c.settling = pick({0.0f, 0.0f, 0.01f, 0.1f});
  c.deposition = pick({0.0f, 0.0f, 0.02f, 0.005f, c.settling * 0.5f});
  c.stability_class = static_cast<int32_t>(1 + rng() % 7);
  const float x1 = -500.0f + 1000.0f * unit(rng), y1 = -500.0f + 1000.0f * unit(rng);
  const float angle = pick({0.0f, 1.5707964f, 6.2831855f * unit(rng)});
  const float length = pick({20.0f, 300.0f, 2000.0f * unit(rng) + 1.0f});
  c.link = {x1,
            y1,
            x1 + length * std::cos(angle),
            y1 + length * std::sin(angle),
            pick({3.0f, 20.0f, 40.0f}),
            pick({0.0f, -1.5f, -6.0f, 5.0f, 2.0f * unit(rng)}),
            static_cast<int32_t>(1 + rng() % 4),
            pick({1000.0f, 7500.0f}),
            pick({5.0f, 30.0f})};
  for (int j = 0; j < 40; ++j) {
    // Near the link, far from it, and on its line.
    const float t = -0.2f + 1.4f * unit(rng);
    const float off = pick({0.0f, 5.0f, 30.0f, 200.0f * unit(rng) - 100.0f, 1500.0f * unit(rng)});
    c.rx.push_back(c.link.x1 + t * (c.link.x2 - c.link.x1) - off * std::sin(angle));
    c.ry.push_back(c.link.y1 + t * (c.link.y2 - c.link.y1) + off * std::cos(angle));
    c.rz.push_back(pick({1.8f, 0.0f, 10.0f, 400.0f}));
    c.start.push_back(pick({0.0f, -0.0f, 1.5f}));
  }
  c.pairs = rng() % 2 ? ZeroContributionProof::fine_limits_pairs : 40;
  return c;
}

// The cells after adding the link's contributions with the receptors placed
// and the batches evaluated by `forms`, with or without the proof that
// elements add nothing; false when the call computes nothing.
bool cells_after(Case c, const EvaluationForms &forms, bool with_proof, std::vector<float> &cells) {
  const CallQuantities setup = call_setup(&c.wind_bearing, &c.stability_class, c.averaging_time,
                                          c.roughness, c.settling, c.deposition);
  if (!setup.class_in_table) return false;
  const CallTerms call = call_terms(setup, c.wind_speed, c.settling, c.mixing_height);
  const WindDirection wind = wind_direction(c.wind_bearing);
  const LinkArguments &arg = c.link;
  const LinkQuantities q = link_setup(arg, link_length(arg.x1, arg.y1, arg.x2, arg.y2), setup,
                                      c.wind_bearing, c.wind_speed);
  if (!q.can_be_laid) return false;
  cells = c.start;
  const Receptors receptors{static_cast<std::ptrdiff_t>(c.rx.size()), c.rx.data(), c.ry.data(),
                            c.rz.data()};
  ZeroContributionProof proof(call, c.pairs);
  add_link_contributions(call, wind, arg, q, receptors, forms, with_proof ? &proof : nullptr,
                         cells.data());
  return true;
}

TEST(ElementBatch, VectorFormsAndTheZeroProofGiveTheScalarBits) {
  struct Form {
    const char *name;
    EvaluationForms forms;
    bool with_proof;
  };
  const EvaluationForms scalar{place_receptors_scalar, select_pairs_scalar, evaluate_batch_scalar,
                               prove_batch_scalar};
  const EvaluationForms sse2{place_receptors_sse2, select_pairs_sse2, evaluate_batch_sse2,
                             prove_batch_sse2};
  std::vector<Form> forms = {{"scalar with the proof", scalar, true},
                             {"SSE2", sse2, false},
                             {"SSE2 with the proof", sse2, true}};
  if (__builtin_cpu_supports("avx2"))
    forms.push_back(
        {"AVX2 with the proof",
         {place_receptors_avx2, select_pairs_avx2, evaluate_batch_avx2, prove_batch_avx2},
         true});
  std::mt19937_64 rng(0xBA7C4);
  int computed = 0, nonzero = 0;
  for (int k = 0; k < 3000; ++k) {
    const Case c = random_case(rng);
    std::vector<float> want, got;
    if (!cells_after(c, scalar, false, want)) continue;
    ++computed;
    for (std::size_t j = 0; j < want.size(); ++j) nonzero += want[j] != c.start[j];
    for (const auto &[name, form, with_proof] : forms) {
      ASSERT_TRUE(cells_after(c, form, with_proof, got));
      for (std::size_t j = 0; j < want.size(); ++j)
        ASSERT_EQ(bits(got[j]), bits(want[j]))
            << name << ", case " << k << ", receptor " << j << ": " << show(got[j]) << " against "
            << show(want[j]) << "; wind " << show(c.wind_bearing) << ", lid "
            << show(c.mixing_height) << ", class " << c.stability_class << ", link height "
            << show(c.link.height);
    }
  }
  // The sample must exercise the evaluation, not only the early exits.
  EXPECT_GT(computed, 2000);
  EXPECT_GT(nonzero, 20000);
}

// The selection of a block's pairs in lanes keeps and covers exactly the
// pairs the scalar selection does, placements and cells including infinities,
// NaNs and signed zeros.
TEST(ElementBatch, PairsAreSelectedInLanesAsOneByOne) {
  std::mt19937_64 rng(0x5E1EC7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  const auto pick = [&](std::initializer_list<float> values) {
    return *(values.begin() + rng() % values.size());
  };
  std::vector<std::pair<const char *, PairSelecting>> forms = {{"SSE2", select_pairs_sse2}};
  if (__builtin_cpu_supports("avx2")) forms.push_back({"AVX2", select_pairs_avx2});
  int laid = 0, passed_over = 0;
  for (int k = 0; k < 3000; ++k) {
    const Case c = random_case(rng);
    float bearing = c.wind_bearing;
    int32_t stability = c.stability_class;
    const CallQuantities setup =
        call_setup(&bearing, &stability, c.averaging_time, c.roughness, c.settling, c.deposition);
    if (!setup.class_in_table) continue;
    const CallTerms call = call_terms(setup, c.wind_speed, c.settling, c.mixing_height);
    const LinkArguments &arg = c.link;
    const LinkQuantities q =
        link_setup(arg, link_length(arg.x1, arg.y1, arg.x2, arg.y2), setup, bearing, c.wind_speed);
    const LinkTerms link = link_terms(q, arg.height);
    ZeroContributionProof proof(call, c.pairs);
    const PairProofLink bounds = proof.pair_proof_link(link);
    const LinkFrame frame = link_frame(arg.x1, arg.y1, arg.x2, arg.y2, q.link_length, q.half_width,
                                       arg.height, arg.type);
    PlacementBlock block{};
    const int count = 1 + static_cast<int>(rng() % PlacementBlock::capacity);
    std::vector<float> cells(count);
    place_receptors_scalar(frame, wind_direction(bearing), c.rx.data(), c.ry.data(), c.rz.data(),
                           count, block);
    for (int b = 0; b < count; ++b) {
      cells[b] = pick({0.0f, 1.5f, -0.0f, INFINITY, NAN, 1e-40f});
      if (rng() % 16 == 0) block.along_link_upper[b] = pick({INFINITY, -INFINITY, NAN, -0.0f});
      if (rng() % 16 == 0) block.signed_distance[b] = pick({INFINITY, NAN, -0.0f, 0.0f});
      if (rng() % 16 == 0) block.effective_receptor_height[b] = pick({INFINITY, NAN, -1.0f});
    }
    for (ZeroContributionProof *with : {&proof, static_cast<ZeroContributionProof *>(nullptr)}) {
      for (const bool whole_pairs : {true, false}) {
        const PairSelection want = select_pairs_scalar(link, bounds, with, whole_pairs,
                                                       q.source_height, block, count, cells.data());
        laid += __builtin_popcount(want.laid);
        passed_over += count - __builtin_popcount(want.laid);
        if (!whole_pairs) {
          EXPECT_EQ(want.adds_nothing, 0u);
        }
        for (const auto &[name, select] : forms) {
          const PairSelection got =
              select(link, bounds, with, whole_pairs, q.source_height, block, count, cells.data());
          ASSERT_EQ(got.laid, want.laid) << name << ", case " << k;
          ASSERT_EQ(got.covered, want.covered) << name << ", case " << k;
          ASSERT_EQ(got.adds_nothing, want.adds_nothing) << name << ", case " << k;
        }
      }
    }
  }
  EXPECT_GT(laid, 10000);
  EXPECT_GT(passed_over, 10000);
}

}  // namespace
}  // namespace vornel::testing
