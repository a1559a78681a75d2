// Plain copies of each field in declaration order, lengths before strings
// and vectors.  The sizes asserted below change when a field is added to one
// of the structures: serialize it here too.
#include "python/scenario_bytes.h"

#include "vornel/study/observations.h"

#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace vornel::python {

namespace {

// Turns scenarios and time-series results into flat byte strings and rebuilds them. The field
// lists are templates that call `io` on one member after another, so the same list writes when
// `io` is a Writer and reads when it is a Reader, and the order of the calls is the format. Values
// are copied in the machine's own representation, with no tags or version number, so both ends
// need the same structure layout and the same field lists. Reading throws when the input runs
// short, and also when bytes remain at the end.
static_assert(sizeof(study::Link) == 96, "a field of Link is not serialized");
static_assert(sizeof(study::Receptor) == 104, "a field of Receptor is not serialized");
static_assert(sizeof(study::Condition) == 64, "a field of Condition is not serialized");
static_assert(sizeof(study::OutputOptions) == 144, "a field of OutputOptions is not serialized");
static_assert(sizeof(study::Scenario) == 512, "a field of Scenario is not serialized");
static_assert(sizeof(study::StatisticsOptions) == 120,
              "a field of StatisticsOptions is not serialized");
static_assert(sizeof(study::TimeSeriesPlan) == 568, "a field of TimeSeriesPlan is not serialized");
static_assert(sizeof(study::HourlyOutput) == 32, "a field of HourlyOutput is not serialized");
static_assert(sizeof(study::TimeSeriesCounts) == 120,
              "a field of TimeSeriesCounts is not serialized");
static_assert(sizeof(study::StatisticColumn) == 272,
              "a field of StatisticColumn is not serialized");
static_assert(sizeof(study::TimeSeriesResult) == 152,
              "a field of TimeSeriesResult is not serialized");
static_assert(sizeof(study::Problem) == 96, "a field of Problem is not serialized");
static_assert(sizeof(study::ReceptorGrid) == 80, "a field of ReceptorGrid is not serialized");
static_assert(sizeof(study::ObservedWeather) == 96, "a field of ObservedWeather is not serialized");
static_assert(sizeof(study::ObservedWeather::Hour) == 56,
              "a field of ObservedWeather::Hour is not serialized");

// Serves both kinds of mismatch: too few bytes for the next value, and bytes left over once the
// last field is read.
[[noreturn]] void truncated() { throw std::invalid_argument("vornel: truncated or damaged bytes"); }

// One function per structure serves both directions: `io` is a Writer (with
// a const structure) or a Reader.
template <class IO, class T>
requires std::is_same_v<std::remove_const_t<T>, study::Link>
void fields(IO &io, T &v) {
  io(v.x1), io(v.y1), io(v.x2), io(v.y2), io(v.width), io(v.height), io(v.type), io(v.traffic);
  io(v.emission_factor), io(v.source), io(v.feature);
}

// Removing const in the constraint lets one template accept the const structure of a Writer and
// the mutable one of a Reader, while still choosing the list by exact type.
template <class IO, class T>
requires std::is_same_v<std::remove_const_t<T>, study::Receptor>
void fields(IO &io, T &v) {
  io(v.name), io(v.x), io(v.y), io(v.z), io(v.out_x), io(v.out_y), io(v.source);
}

template <class IO, class T>
requires std::is_same_v<std::remove_const_t<T>, study::Problem>
void fields(IO &io, T &v) { io(v.file), io(v.place), io(v.message); }

template <class IO, class T>
requires std::is_same_v<std::remove_const_t<T>, study::Condition>
void fields(IO &io, T &v) {
  io(v.label), io(v.wind_speed), io(v.wind_bearing), io(v.stability_class), io(v.mixing_height);
  io(v.averaging_time), io(v.surface_roughness), io(v.settling_velocity), io(v.deposition_velocity);
}

template <class IO, class T>
requires std::is_same_v<std::remove_const_t<T>, study::StatisticColumn>
void fields(IO &io, T &v) {
  io(v.name), io(v.description), io(v.time), io(v.used), io(v.counted), io(v.single), io(v.count);
  io(v.units), io(v.rule), io(v.value), io(v.exists), io(v.when);
}

// Needed for vectors whose elements are themselves vectors of uint32_t: the element loops call
// fields() on anything that is not a string, and this passes the inner vector back to `io`.
template <class IO, class T>
requires std::is_same_v<std::remove_const_t<T>, std::vector<uint32_t>>
void fields(IO &io, T &v) { io(v); }

template <class IO, class T>
requires std::is_same_v<std::remove_const_t<T>, study::ReceptorGrid>
void fields(IO &io, T &v) {
  io(v.first), io(v.nx), io(v.ny), io(v.x_min), io(v.y_min), io(v.spacing), io(v.crs);
}

template <class IO, class T>
requires std::is_same_v<std::remove_const_t<T>, study::ObservedWeather::Hour>
void fields(IO &io, T &v) { io(v.cells), io(v.state); }

template <class IO, class T>
requires std::is_same_v<std::remove_const_t<T>, study::ObservedWeather>
void fields(IO &io, T &v) { io(v.notes), io(v.summary), io(v.columns), io(v.hours); }

// Appends to `bytes` and never goes back. Each overload here must produce exactly what its
// counterpart in Reader consumes.
struct Writer {
  std::string bytes;
  template <class T>
  void operator()(const T &v) {
    // A type that owns memory and has no overload of its own stops the build here instead of
    // having its pointers copied.
    static_assert(std::is_trivially_copyable_v<T>);
    bytes.append(reinterpret_cast<const char *>(&v), sizeof v);
  }
  // The length goes first as a size_t, so embedded zero characters survive. With an 8-byte size_t,
  // "abc" takes 11 bytes: 8 for the length 3, then the characters.
  void operator()(const std::string &v) {
    (*this)(v.size());
    bytes.append(v);
  }
  void operator()(const std::filesystem::path &v) { (*this)(v.string()); }
  template <class T>
  void operator()(const std::vector<T> &v) {
    (*this)(v.size());
    // Plain elements go out as one block, padding included; others are written one at a time
    // because their contents lie elsewhere in memory.
    if constexpr (std::is_trivially_copyable_v<T>)
      bytes.append(reinterpret_cast<const char *>(v.data()), v.size() * sizeof(T));
    else
      for (const T &e : v) {
        // Strings have no fields() list, so they go to the string overload directly.
        if constexpr (std::is_same_v<T, std::string>) (*this)(e);
        else fields(*this, e);
      }
  }
  template <class T>
  void operator()(const std::optional<T> &v) {
    (*this)(v.has_value());
    if (v) (*this)(*v);
  }
  // std::vector<bool> packs its elements and has no data() to copy from, so it is written as one
  // bool per element.
  void operator()(const std::vector<bool> &v) {
    (*this)(v.size());
    for (bool b : v) (*this)(b);
  }
  // Writes the object pointed to, not the pointer. Two pointers to one object therefore come back
  // as two separate objects.
  template <class T>
  void operator()(const std::shared_ptr<const T> &v) {
    (*this)(v != nullptr);
    if (v) fields(*this, *v);
  }
};

// Consumes `bytes` from the front, so what remains in the view is the unread input. It does not
// own the input, which must outlive the reading.
struct Reader {
  std::string_view bytes;
  template <class T>
  void operator()(T &v) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (bytes.size() < sizeof v) truncated();
    // Copying with memcpy avoids any alignment demand, since a value may start at any offset in
    // the input.
    std::memcpy(&v, bytes.data(), sizeof v);
    bytes.remove_prefix(sizeof v);
  }
  // Reads a length and checks it against the remaining input before the caller allocates. Dividing
  // avoids the overflow that n * element_size could have: with 20 bytes left and 8-byte elements,
  // 20 / 8 = 2, so a count of 3 is refused.
  std::size_t count(std::size_t element_size) {
    std::size_t n = 0;
    (*this)(n);
    if (n > bytes.size() / element_size) truncated();
    return n;
  }
  void operator()(std::string &v) {
    const std::size_t n = count(1);
    // assign() copies the characters, so the result does not refer to the input buffer.
    v.assign(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
  void operator()(std::filesystem::path &v) {
    std::string s;
    (*this)(s);
    v = s;
  }
  template <class T>
  void operator()(std::vector<T> &v) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      v.resize(count(sizeof(T)));
      std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
      bytes.remove_prefix(v.size() * sizeof(T));
    } else {
      // The encoded size of these elements varies, so the count is checked against a minimum of
      // one byte each; the reads inside the loop check the rest.
      v.resize(count(1));
      for (T &e : v) {
        if constexpr (std::is_same_v<T, std::string>) (*this)(e);
        else fields(*this, e);
      }
    }
  }
  template <class T>
  void operator()(std::optional<T> &v) {
    bool present = false;
    (*this)(present);
    // An absent value leaves `v` as it was instead of clearing it, so the target should be a newly
    // made object.
    if (present) (*this)(v.emplace());
  }
  void operator()(std::vector<bool> &v) {
    v.resize(count(sizeof(bool)));
    for (std::size_t k = 0; k < v.size(); ++k) {
      // v[k] yields a proxy rather than a bool&, so the value is read into a local first.
      bool b = false;
      (*this)(b);
      v[k] = b;
    }
  }
  template <class T>
  void operator()(std::shared_ptr<const T> &v) {
    bool present = false;
    (*this)(present);
    if (!present) return v.reset();
    // Filled while still mutable, then handed over as a pointer to const.
    auto made = std::make_shared<T>();
    fields(*this, *made);
    v = std::move(made);
  }
};

template <class IO, class T>
void plan_fields(IO &io, T &v) {
  io(v.first_hour), io(v.zone), io(v.hour_ending), io(v.state), io(v.condition), io(v.profile);
  io(v.link_sets), io(v.traffic_rows);  // the profile and rows: plain numbers and flags
  io(v.statistics);                     // plain numbers and flags
  // For a Writer this is the flag to send; for a Reader the next call overwrites it with the flag
  // received.
  bool hourly = v.hourly.has_value();
  io(hourly);
  if (!hourly) return;
  // A Reader must create the value before its members can be filled. The const plan of a Writer
  // already holds one and could not compile emplace().
  if constexpr (!std::is_const_v<T>) v.hourly.emplace();
  io(v.hourly->receptors), io(v.hourly->csv), io(v.hourly->netcdf);
}

template <class IO, class T>
void scenario_fields(IO &io, T &v) {
  io(v.name), io(v.file), io(v.links), io(v.receptors), io(v.grids), io(v.conditions),
      io(v.origin_x);
  io(v.origin_y), io(v.working_crs), io(v.frame_rule), io(v.convergence), io(v.bearings_rotated);
  io(v.output_crs);
  auto &o = v.output;  // const for a Writer
  io(o.directory), io(o.long_table), io(o.long_table_grid), io(o.summary), io(o.link_contributions);
  io(o.points_format), io(o.rasters), io(o.raster_conditions), io(o.background),
      io(o.molecular_weight);
  io(o.molar_volume), io(o.reference_conditions), io(o.threads);
  io(v.warnings);
  io(v.observed_weather);  // the time-series plan: see scenario_bytes()
  // map_section is left out: workers draw no maps, and the process that
  // loaded the scenario keeps it.
}

template <class IO, class T>
void time_series_result_fields(IO &io, T &v) {
  io(v.receptor_count), io(v.counts), io(v.statistics);  // counts: plain numbers and flags
}

// These four types are copied whole, so a plain member added to one travels without a field list.
// A member that owns memory would break that, and these checks then stop the build.
static_assert(std::is_trivially_copyable_v<study::StatisticsOptions>);
static_assert(std::is_trivially_copyable_v<study::TimeSeriesCounts>);
static_assert(std::is_trivially_copyable_v<study::TrafficProfile>);
static_assert(std::is_trivially_copyable_v<study::TrafficRow>);

}  // namespace

std::string scenario_bytes(const study::Scenario &scenario) {
  Writer w;
  scenario_fields(w, scenario);
  // The plan follows the scenario's own fields, behind a presence flag; scenario_from_bytes()
  // reads in the same order.
  w(scenario.time_series != nullptr);
  if (scenario.time_series) plan_fields(w, *scenario.time_series);
  // A member of a local is not moved implicitly on return, so without std::move the whole buffer
  // would be copied.
  return std::move(w.bytes);
}

study::Scenario scenario_from_bytes(std::string_view bytes) {
  Reader r{bytes};
  study::Scenario s;
  scenario_fields(r, s);
  bool time_series = false;
  r(time_series);
  if (time_series) {
    auto plan = std::make_shared<study::TimeSeriesPlan>();
    plan_fields(r, *plan);
    s.time_series = std::move(plan);
  }
  // Leftover bytes mean that writer and reader disagree about the fields, even if each read
  // succeeded.
  if (!r.bytes.empty()) truncated();
  return s;
}

std::string time_series_result_bytes(const study::TimeSeriesResult &result) {
  Writer w;
  time_series_result_fields(w, result);
  return std::move(w.bytes);
}

// Expects exactly the output of time_series_result_bytes(). Nothing in the bytes says which kind
// of object they hold, so the caller must pair the functions correctly.
study::TimeSeriesResult time_series_result_from_bytes(std::string_view bytes) {
  Reader r{bytes};
  study::TimeSeriesResult result;
  time_series_result_fields(r, result);
  if (!r.bytes.empty()) truncated();
  return result;
}

}  // namespace vornel::python
