// _vornel: the library call and the study layer for Python.  The glue is
// thin: arrays in and out, the GIL released around the work, problems as
// (file, place, message) tuples.  The package `vornel` (vornel/*.py) builds
// the user's interface on top: argument conversion, scenarios from
// GeoDataFrames, results as pandas and xarray objects, Dask.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <exception>
#include <optional>

#include <vornel.h>

#include "python/scenario_bytes.h"
#include "cli/size_check.h"
#include "vornel/map/map.h"
#include "vornel/study/time_series.h"
#include "vornel/study/study.h"

namespace py = pybind11;
namespace study = vornel::study;
namespace map = vornel::map;

namespace {

using ProblemTuple = std::tuple<std::string, std::string, std::string>;

// Keeps the order of the problems, so Python shows them as the study layer found them; an empty
// vector gives an empty list, which callers read as no errors.
std::vector<ProblemTuple> problem_tuples(const std::vector<study::Problem> &problems) {
  std::vector<ProblemTuple> out;
  for (const study::Problem &p : problems) out.emplace_back(p.file, p.place, p.message);
  return out;
}

// The array `a` as the n values of type T the call reads or writes; anything
// else is a ValueError naming the argument.  The Python side has converted
// array-likes already: this is the last check before the library sees them.
template <class T>
T *checked_data(const py::array &a, const char *name, py::ssize_t n, bool writeable = false) {
  // The element type must match exactly, since nothing is converted here: a float64 array passed
  // for a float32 argument is refused. Row-major contiguity matters because the callers walk the
  // data with a bare pointer and ignore strides.
  if (!py::isinstance<py::array_t<T>>(a) || !(a.flags() & py::array::c_style))
    throw py::value_error(std::string(name) + ": expected a contiguous array of " +
                          (std::is_same_v<T, float> ? "float32" : "int32"));
  // Only the total number of values is compared, not the shape, so a 2 by 3 array passes where 6
  // values are expected.
  if (a.size() != n)
    throw py::value_error(std::string(name) + ": expected " + std::to_string(n) + " values, got " +
                          std::to_string(a.size()));
  // Asked for only where the call writes into the array, which is the `out` argument of matrix().
  if (writeable && !a.writeable())
    throw py::value_error(std::string(name) + ": the array is read-only");
  // The pointer borrows the array's own memory and is valid only while that array lives. The cast
  // drops const so that one function serves both inputs and the output; for inputs the writeable
  // flag has not been checked.
  return static_cast<T *>(const_cast<void *>(a.data()));
}

// Checks every array while the GIL is held, then runs the library on the borrowed pointers without
// it. Receptor arrays take their length from receptor_x and link arrays from link_x1, so one array
// of another length raises a ValueError that names it. The concentrations land in the caller's
// `out`; only the bearing and the stability class are returned.
py::tuple matrix(const py::array &rx, const py::array &ry, const py::array &rz, const py::array &x1,
                 const py::array &y1, const py::array &x2, const py::array &y2,
                 const py::array &width, const py::array &height, const py::array &type,
                 const py::array &traffic, const py::array &factor, float speed, float bearing,
                 int32_t stability, float mixing, float averaging, float roughness, float settling,
                 float deposition, py::array &out) {
  // Sizes are held as 64-bit values until the limit below is checked, because the library takes
  // its counts as 32-bit integers.
  const py::ssize_t nr = rx.size(), nl = x1.size();
  if (nr > INT32_MAX || nl > INT32_MAX)
    throw py::value_error("more than 2^31 - 1 receptors or links");
  float *prx = checked_data<float>(rx, "receptor_x", nr),
        *pry = checked_data<float>(ry, "receptor_y", nr),
        *prz = checked_data<float>(rz, "receptor_z", nr),
        *px1 = checked_data<float>(x1, "link_x1", nl),
        *py1 = checked_data<float>(y1, "link_y1", nl),
        *px2 = checked_data<float>(x2, "link_x2", nl),
        *py2 = checked_data<float>(y2, "link_y2", nl),
        *pw = checked_data<float>(width, "link_width", nl),
        *ph = checked_data<float>(height, "link_height", nl),
        *ptr = checked_data<float>(traffic, "link_traffic", nl),
        *pef = checked_data<float>(factor, "link_emission_factor", nl);
  int32_t *pt = checked_data<int32_t>(type, "link_type", nl);
  // The product is formed in 64 bits: with both counts at most 2^31 - 1 it stays below 2^62 and
  // cannot overflow.
  float *pc = checked_data<float>(out, "out", nl * nr, true);
  // Named variables are needed because the library takes the address of each count; after the
  // limit check above the casts lose nothing.
  int32_t nr32 = static_cast<int32_t>(nr), nl32 = static_cast<int32_t>(nl);
  {
    // From here to the end of the block no Python object may be touched; the pointers and counts
    // were all taken out beforehand.
    py::gil_scoped_release free;
    // Every argument goes by address. The scalars are this function's own copies, so whatever the
    // call stores in them does not reach the Python caller by itself.
    vornel_matrix_(&nr32, prx, pry, prz, &nl32, px1, py1, px2, py2, pw, ph, pt, ptr, pef, &speed,
                   &bearing, &stability, &mixing, &averaging, &roughness, &settling, &deposition,
                   pc);
  }
  // Read after the call, so these are the values as the library left them, not necessarily those
  // passed in.
  return py::make_tuple(bearing, stability);
}

// A vector handed to numpy without a copy.
template <class T>
py::array_t<T> to_numpy(std::vector<T> &&v, std::vector<py::ssize_t> shape) {
  // The vector object moves to the heap so that its buffer outlives this function. The capsule
  // becomes the base of the array and deletes the vector when the last array or view on it is
  // gone. The shape must multiply to the vector's length, as nothing here compares them.
  auto *owned = new std::vector<T>(std::move(v));
  py::capsule free(owned, [](void *p) { delete static_cast<std::vector<T> *>(p); });
  return py::array_t<T>(shape, owned->data(), free);
}

// Builds a new one-dimensional array by calling get(i) for i from 0 to n - 1, for values that lie
// scattered over structs and have no buffer of their own to hand over. It creates a Python object,
// so the GIL must be held.
template <class T, class Get>
py::array_t<T> column(std::size_t n, Get get) {
  py::array_t<T> a(static_cast<py::ssize_t>(n));
  // Unchecked access skips the bounds test on each element; the loop stays within the n elements
  // just allocated.
  auto m = a.template mutable_unchecked<1>();
  for (std::size_t i = 0; i < n; ++i) m(static_cast<py::ssize_t>(i)) = get(i);
  return a;
}

// A progress callback from Python, called on the calling thread with the GIL
// taken back; an exception it raises stops further calls and is raised again
// once the run is over.
struct Progress {
  py::object callback;
  std::exception_ptr failure;
  // The returned function holds a pointer to this struct, so the struct must stay in place until
  // the run has ended. The callers declare it outside the block that releases the GIL, so its
  // Python reference is also dropped with the GIL held.
  std::function<void(std::size_t, std::size_t)> function() {
    // None becomes an empty std::function, so a run without a callback never has to take the GIL
    // for progress.
    if (callback.is_none()) return {};
    return [this](std::size_t done, std::size_t total) {
      // Tested before the GIL is taken: once the callback has failed, the remaining progress calls
      // return at once.
      if (failure) return;
      py::gil_scoped_acquire hold;
      try {
        callback(done, total);
      } catch (...) {
        // Stored rather than thrown, so that the exception does not unwind through the study code;
        // the run goes on to its end and rethrow() delivers it.
        failure = std::current_exception();
      }
    };
  }
  // To be called after the run with the GIL held again, since what it throws may carry a Python
  // exception. Without a failure it does nothing.
  void rethrow() const {
    if (failure) std::rethrow_exception(failure);
  }
};

// The scenario with receptors [r0, r1) and conditions [c0, c1) (all
// conditions and hours for a time-series study): one task of a run across
// machines.  The origin stays, so the library sees the same coordinates.
study::Scenario part(const study::Scenario &s, std::size_t r0, std::size_t r1, std::size_t c0,
                     std::size_t c1) {
  // Empty ranges are allowed, as r0 may equal r1. Together the tests give r0 <= r1 <= size, so the
  // iterator arithmetic below stays inside the vectors.
  if (r0 > r1 || r1 > s.receptors.size() || c0 > c1 || c1 > s.conditions.size())
    throw py::value_error("part outside the scenario");
  if (s.time_series && (c0 != 0 || c1 != s.conditions.size()))
    throw py::value_error("a part of a time-series study keeps every hour");
  study::Scenario p = s;
  // Receptor j of the part is receptor r0 + j of the whole: [4, 7) of ten receptors gives three,
  // the last being number 6 of the whole, counted from 0.
  p.receptors.assign(s.receptors.begin() + r0, s.receptors.begin() + r1);
  p.conditions.assign(s.conditions.begin() + c0, s.conditions.begin() + c1);
  p.grids.clear();  // they index the whole study's receptors
  return p;
}

// Rebuilds the result struct from arrays that came back from Python, copying the values. The
// counts come from the scenario, so the arrays must belong to this very scenario: 2 conditions and
// 3 receptors need exactly 6 concentrations.
study::StudyResult study_result(const study::Scenario &s, const py::array_t<float> &concentration,
                                const std::optional<py::array_t<float>> &links) {
  study::StudyResult r;
  r.condition_count = s.conditions.size(), r.receptor_count = s.receptors.size(),
  r.link_count = s.links.size();
  const float *c =
      checked_data<float>(concentration, "concentration",
                          static_cast<py::ssize_t>(r.condition_count * r.receptor_count));
  r.concentration.assign(c, c + r.condition_count * r.receptor_count);
  // Without a link table the vector stays empty, while link_count is still that of the scenario.
  if (links) {
    const std::size_t n = r.condition_count * r.link_count * r.receptor_count;
    const float *l = checked_data<float>(*links, "link_contribution", static_cast<py::ssize_t>(n));
    r.link_contribution.assign(l, l + n);
  }
  return r;
}

// The outputs of a run and the map the scenario (or `map_file`) asks for,
// as `vornel run` writes them: (files, errors).
// What `vornel run` checks before it runs: the library's domain and the map
// the scenario file (or `map_file`) asks for.
std::vector<study::Problem> run_problems(const study::Scenario &s, const std::string &map_file,
                                         map::MapPlan &plan) {
  // Domain problems come first and those of the map after them. The plan is handed back through
  // the reference even when there are errors, so callers must look at the returned list before
  // using it.
  std::vector<study::Problem> errors = study::check_domain(s);
  plan = map::plan_map(s, map_file, false);
  errors.insert(errors.end(), plan.errors.begin(), plan.errors.end());
  return errors;
}

// Serves both kinds of study: the result type selects the writer at compile time. Problems found
// beforehand are returned as tuples rather than raised, with an empty list of files.
template <class Result>
py::tuple write(const study::Scenario &s, const Result &r, const std::string &map_file) {
  map::MapPlan plan;
  const std::vector<study::Problem> errors = run_problems(s, map_file, plan);
  // Returns before the writers are called, so a scenario with problems gives no output from here.
  if (!errors.empty()) return py::make_tuple(std::vector<std::string>{}, problem_tuples(errors));
  study::WriteResult written;
  {
    py::gil_scoped_release free;
    // The map, when one is requested, is prepared first and passed to the writer along with the
    // result, so that one call deals with all the files and reports their errors together.
    std::vector<study::StagedFile> more;
    if (plan.request)
      more.push_back(map::staged_map(s, map::map_values(s, r, plan.request->options.statistic),
                                     *plan.request));
    if constexpr (std::is_same_v<Result, study::StudyResult>)
      written = study::write_outputs(s, r, more);
    else written = study::write_time_series_outputs(s, r, more);
  }
  // Converted to strings with the GIL held again; the errors go back beside the files, so a caller
  // has to look at both.
  std::vector<std::string> files;
  for (const auto &f : written.files) files.push_back(f.string());
  return py::make_tuple(files, problem_tuples(written.errors));
}

const char *time_kind(study::StatisticColumn::Time t) {
  switch (t) {
    case study::StatisticColumn::Time::hour:
      return "hour";
    case study::StatisticColumn::Time::day:
      return "day";
    default:
      return "none";
  }
}

// Turns a missing plan into a ValueError instead of a null dereference. The reference is valid
// only as long as the scenario keeps its plan.
const study::TimeSeriesPlan &plan_of(const study::Scenario &s) {
  if (!s.time_series) throw py::value_error("not a time-series study");
  return *s.time_series;
}

}  // namespace

// The two classes are registered before the functions that take or return them, which lets
// pybind11 put their Python names into the generated signatures. Exceptions thrown by the bodies
// reach Python as Python exceptions, py::value_error as ValueError.
PYBIND11_MODULE(_vornel, m) {
  m.doc() = "libvornel and the VORNEL study layer; use the package `vornel`";

  m.def("matrix", &matrix, "The library call on checked arrays; returns (bearing, class)");

  using ScenarioPtr = std::shared_ptr<study::Scenario>;
  // Held by shared_ptr, the same holder that load_scenario, copy, part and unpickling produce, so
  // the object passes to Python without another copy.
  py::class_<study::Scenario, ScenarioPtr>(m, "Scenario")
      .def_readwrite("name", &study::Scenario::name)
      .def_property(
          "file", [](const study::Scenario &s) { return s.file.string(); },
          [](study::Scenario &s, const std::string &f) { s.file = f; })
      .def_property_readonly("is_series",
                             [](const study::Scenario &s) { return s.time_series != nullptr; })
      .def_property_readonly("link_count", [](const study::Scenario &s) { return s.links.size(); })
      .def_property_readonly("receptor_count",
                             [](const study::Scenario &s) { return s.receptors.size(); })
      .def_property_readonly("condition_count",
                             [](const study::Scenario &s) { return s.conditions.size(); })
      .def_property(
          "output_directory", [](const study::Scenario &s) { return s.output.directory.string(); },
          [](study::Scenario &s, const std::string &d) { s.output.directory = d; })
      .def_property(
          "link_contributions",
          [](const study::Scenario &s) { return s.output.link_contributions; },
          [](study::Scenario &s, bool on) { s.output.link_contributions = on; })
      .def_property_readonly("molecular_weight",
                             [](const study::Scenario &s) { return s.output.molecular_weight; })
      .def_readonly("output_crs", &study::Scenario::output_crs)
      .def_property_readonly("receptor_names",
                             [](const study::Scenario &s) {
                               std::vector<std::string> v;
                               for (const auto &r : s.receptors) v.push_back(r.name);
                               return v;
                             })
      .def_property_readonly("receptor_out_x",
                             [](const study::Scenario &s) {
                               return column<double>(s.receptors.size(), [&](std::size_t j) {
                                 return s.receptors[j].out_x;
                               });
                             })
      .def_property_readonly("receptor_out_y",
                             [](const study::Scenario &s) {
                               return column<double>(s.receptors.size(), [&](std::size_t j) {
                                 return s.receptors[j].out_y;
                               });
                             })
      .def_property_readonly("receptor_z",
                             [](const study::Scenario &s) {
                               return column<float>(s.receptors.size(), [&](std::size_t j) {
                                 return s.receptors[j].z;
                               });
                             })
      .def_property_readonly("condition_labels",
                             [](const study::Scenario &s) {
                               std::vector<std::string> v;
                               for (const auto &c : s.conditions) v.push_back(c.label);
                               return v;
                             })
      .def_property_readonly("grids",
                             [](const study::Scenario &s) {
                               // A fresh list of plain dicts on each access, so changing it in
                               // Python leaves the scenario alone. A scenario made by part() gives
                               // an empty list.
                               py::list out;
                               for (const study::ReceptorGrid &g : s.grids) {
                                 py::dict d;
                                 d["first"] = g.first, d["nx"] = g.nx, d["ny"] = g.ny,
                                 d["x_min"] = g.x_min;
                                 d["y_min"] = g.y_min, d["spacing"] = g.spacing, d["crs"] = g.crs;
                                 out.append(d);
                               }
                               return out;
                             })
      .def("copy", [](const study::Scenario &s) { return std::make_shared<study::Scenario>(s); })
      .def(
          "part",
          [](const study::Scenario &s, std::size_t r0, std::size_t r1, std::size_t c0,
             std::size_t c1) { return std::make_shared<study::Scenario>(part(s, r0, r1, c0, c1)); },
          "The scenario with receptors [r0, r1) and conditions [c0, c1)")
      .def(py::pickle(
          [](const study::Scenario &s) { return py::bytes(vornel::python::scenario_bytes(s)); },
          [](const py::bytes &b) {
            // The view looks straight into the buffer of the bytes object, which stays alive for
            // the whole of this call.
            return std::make_shared<study::Scenario>(
                vornel::python::scenario_from_bytes(std::string_view(b)));
          }));

  py::class_<study::TimeSeriesResult, std::shared_ptr<study::TimeSeriesResult>>(m, "SeriesResult")
      .def_readonly("receptor_count", &study::TimeSeriesResult::receptor_count)
      .def_property_readonly(
          "counts",
          [](const study::TimeSeriesResult &r) {
            // Taken by reference and then copied into a new dict, so edits made in Python do not
            // reach the result.
            const study::TimeSeriesCounts &n = r.counts;
            py::dict d;
            d["hours"] = n.hours, d["computed"] = n.computed, d["no_weather"] = n.no_weather;
            d["calm"] = n.calm, d["no_direction"] = n.no_direction, d["no_class"] = n.no_class;
            d["windows"] = n.windows, d["max_days"] = n.max_days;
            d["days"] = n.days, d["days_in_period"] = n.days_in_period;
            d["mean_valid"] = n.mean_valid;
            return d;
          })
      .def_property_readonly(
          "statistics",
          [](const study::TimeSeriesResult &r) {
            py::list out;
            for (const study::StatisticColumn &c : r.statistics) {
              py::dict d;
              d["name"] = c.name, d["description"] = c.description;
              d["time"] = time_kind(c.time), d["used"] = c.used, d["counted"] = c.counted;
              d["single"] = c.single, d["count"] = c.count, d["units"] = c.units;
              // Converted element by element to numpy booleans, while value and when are copied as
              // whole buffers.
              d["exists"] =
                  column<bool>(c.exists.size(), [&](std::size_t j) { return bool(c.exists[j]); });
              d["value"] =
                  py::array_t<double>(static_cast<py::ssize_t>(c.value.size()), c.value.data());
              // Stored as integer codes; when_texts turns them into text with the help of the
              // scenario's plan.
              d["when"] =
                  py::array_t<int64_t>(static_cast<py::ssize_t>(c.when.size()), c.when.data());
              out.append(d);
            }
            return out;
          })
      .def(py::pickle(
          [](const study::TimeSeriesResult &r) {
            return py::bytes(vornel::python::time_series_result_bytes(r));
          },
          [](const py::bytes &b) {
            return std::make_shared<study::TimeSeriesResult>(
                vornel::python::time_series_result_from_bytes(std::string_view(b)));
          }));

  m.def("load_scenario", [](const std::string &file) {
    // Declared outside the block so that it outlives the release of the GIL; the Python objects
    // are built from it only once the GIL is back.
    study::LoadResult loaded;
    {
      py::gil_scoped_release free;
      loaded = study::load_scenario(file);
    }
    // Stays empty when loading gave no scenario and then arrives in Python as None. Errors and
    // warnings are returned in either case, not raised.
    std::optional<ScenarioPtr> s;
    if (loaded.scenario) s = std::make_shared<study::Scenario>(std::move(*loaded.scenario));
    return py::make_tuple(s, problem_tuples(loaded.errors), problem_tuples(loaded.warnings));
  });

  m.def(
      "check",
      [](const study::Scenario &s, const std::string &map_file) {
        // The plan is needed only to collect its problems and is dropped afterwards; write() makes
        // its own.
        map::MapPlan plan;
        return problem_tuples(run_problems(s, map_file, plan));
      },
      "check_domain() and the map section: the problems `vornel run` reports before running");

  m.def("link_table_refusal", [](const study::Scenario &s, bool links, unsigned threads) {
    // A copy, so that the question can be asked for either setting of the link table without
    // changing the caller's scenario.
    study::Scenario asked = s;
    asked.output.link_contributions = links;
    return vornel::cli::link_table_refusal(asked, threads);
  });

  m.def(
      "run_study",
      [](const study::Scenario &s, unsigned threads, bool keep_links, py::object progress) {
        Progress p{std::move(progress), {}};
        study::RunOptions options;
        options.threads = threads;
        options.keep_link_contributions = keep_links;
        options.progress = p.function();
        study::StudyResult r;
        {
          py::gil_scoped_release free;
          r = study::run_study(s, options);
        }
        // Comes after the block, when the GIL is held again. If the callback failed, its exception
        // replaces the result, although the run was completed.
        p.rethrow();
        // The counts are read before the vectors are moved out; they give the shapes of the arrays
        // below.
        const auto nc = static_cast<py::ssize_t>(r.condition_count),
                   nr = static_cast<py::ssize_t>(r.receptor_count),
                   nl = static_cast<py::ssize_t>(r.link_count);
        py::object links = py::none();
        // The last index runs fastest: with 2 conditions, 3 links and 4 receptors, element (1, 2,
        // 3) is value (1 * 3 + 2) * 4 + 3 = 23, the last of 24.
        if (keep_links) links = to_numpy(std::move(r.link_contribution), {nc, nl, nr});
        return py::make_tuple(to_numpy(std::move(r.concentration), {nc, nr}), links);
      },
      py::arg("scenario"), py::arg("threads") = 0, py::arg("keep_links") = false,
      py::arg("progress") = py::none());

  m.def(
      "run_series",
      [](const study::Scenario &s, unsigned threads, py::object progress) {
        // Called only for its check: a scenario without a time series is refused here, before the
        // run starts.
        plan_of(s);
        Progress p{std::move(progress), {}};
        study::TimeSeriesRunOptions options;
        options.threads = threads;
        options.progress = p.function();
        auto r = std::make_shared<study::TimeSeriesResult>();
        {
          py::gil_scoped_release free;
          *r = study::run_time_series(s, options);
        }
        p.rethrow();
        return r;
      },
      py::arg("scenario"), py::arg("threads") = 0, py::arg("progress") = py::none());

  m.def(
      "join_series",
      [](const std::vector<std::shared_ptr<study::TimeSeriesResult>> &parts) {
        // A new result, so the parts themselves are left unchanged. An empty list gives a
        // default-constructed result.
        auto whole = std::make_shared<study::TimeSeriesResult>();
        if (parts.empty()) return whole;
        *whole = *parts.front();
        // Starts at 1 because the first part has been copied whole; the counts and the
        // descriptions of the columns are also those of that first part.
        for (std::size_t k = 1; k < parts.size(); ++k) {
          const study::TimeSeriesResult &p = *parts[k];
          if (p.statistics.size() != whole->statistics.size())
            throw py::value_error("parts of different studies");
          // Blocks of 3 and 2 receptors give a count of 5, with the second block's values
          // following the first's. The order of the list is therefore the order of the receptors.
          whole->receptor_count += p.receptor_count;
          for (std::size_t i = 0; i < p.statistics.size(); ++i) {
            study::StatisticColumn &w = whole->statistics[i];
            const study::StatisticColumn &c = p.statistics[i];
            if (c.name != w.name || c.used != w.used)
              throw py::value_error("parts of different studies");
            // The three vectors grow in step, so that one index still means the same receptor in
            // all of them.
            w.value.insert(w.value.end(), c.value.begin(), c.value.end());
            w.exists.insert(w.exists.end(), c.exists.begin(), c.exists.end());
            w.when.insert(w.when.end(), c.when.begin(), c.when.end());
          }
        }
        return whole;
      },
      "The statistics of consecutive blocks of receptors as one result");

  m.def("summarize", [](const study::Scenario &s, const py::array_t<float> &concentration) {
    // Summaries need only the totals over links, so no link table is passed. A float64 argument is
    // converted to float32 by the array_t parameter before the size is checked.
    const study::StudyResult r = study_result(s, concentration, std::nullopt);
    std::vector<study::ReceptorSummary> summary = study::summarize(s, r);
    return py::make_tuple(
        column<float>(summary.size(), [&](std::size_t j) { return summary[j].max_total; }),
        column<int64_t>(summary.size(),
                        [&](std::size_t j) { return int64_t(summary[j].max_condition); }),
        column<double>(summary.size(), [&](std::size_t j) { return summary[j].mean_total; }));
  });

  m.def("total", [](const study::Scenario &s, const py::array_t<float> &roads) {
    // The expected size is the array's own, so the check below tests only type and contiguity. The
    // result is one-dimensional whatever the shape of the input.
    const py::ssize_t n = roads.size();
    const float *c = checked_data<float>(roads, "concentration", n);
    return column<float>(static_cast<std::size_t>(n),
                         [&](std::size_t k) { return study::total(s, c[k]); });
  });

  m.def("to_ppm", [](const study::Scenario &s, const py::array_t<double> &ug) {
    // Throws unless the array has exactly one dimension. Reading through the accessor follows the
    // strides, so a slice with gaps works here, unlike with checked_data.
    auto u = ug.unchecked<1>();
    return column<double>(static_cast<std::size_t>(u.shape(0)), [&](std::size_t k) {
      return study::to_ppm(s, u(static_cast<py::ssize_t>(k)));
    });
  });

  m.def("write_outputs",
        [](const study::Scenario &s, const py::array_t<float> &concentration,
           const std::optional<py::array_t<float>> &links, const std::string &map_file) {
          return write(s, study_result(s, concentration, links), map_file);
        });

  m.def("write_series_outputs", [](const study::Scenario &s, const study::TimeSeriesResult &r,
                                   const std::string &map_file) { return write(s, r, map_file); });

  m.def("when_texts",
        [](const study::Scenario &s, const study::TimeSeriesResult &r, std::size_t column) {
          const study::TimeSeriesPlan &plan = plan_of(s);
          // An unsigned index needs only the upper bound; the error becomes an IndexError in
          // Python.
          if (column >= r.statistics.size()) throw py::index_error("no such statistic");
          const study::StatisticColumn &c = r.statistics[column];
          std::vector<std::string> out;
          // One text for each entry of `when`, in the same order, so the list lines up with the
          // column's values.
          for (int64_t when : c.when) out.push_back(study::time_series_when_text(plan, c, when));
          return out;
        });
}
