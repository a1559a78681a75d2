// Hourly values of chosen receptors: kept while the run streams past in an
// unnamed temporary file (created exclusively and unlinked at once, so a
// killed run leaves nothing), then written as a long CSV table and a NetCDF
// file through GDAL's multidimensional interface.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>

#include <fmt/format.h>
#include <gdal_priv.h>

#include "study/gis.h"
#include "study/text_file.h"
#include "vornel/study/time_series.h"

namespace vornel::study {

namespace {

// An unnamed temporary file in the temporary folder.
std::FILE *unnamed_temporary() {
  // mkstemp overwrites the six X characters in place, so the name must be a writable string that
  // ends in them.
  std::string name = (std::filesystem::temp_directory_path() / "vornel-hourly-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return nullptr;
  ::unlink(name.c_str());
  std::FILE *f = ::fdopen(fd, "w+b");
  // fdopen takes over the descriptor only when it succeeds, so a failure leaves it to be closed
  // here; otherwise fclose on the stream closes it, which also frees the space of the unlinked
  // file.
  if (!f) ::close(fd);
  return f;
}

// Reads the recorded rows back in time order, one hour of the period at a
// time: the totals of a computed hour, none for another.
class Replay {
 public:
  // Each Replay starts again from the first recorded row, so several outputs can read the same
  // file one after another. They share its one read position, so two replays must not be
  // interleaved.
  Replay(std::FILE *file, const TimeSeriesPlan &plan, std::size_t width)
      : file_(file), plan_(plan), row_(width) {
    ok_ = std::fseek(file_, 0, SEEK_SET) == 0;
  }
  // The hour's values, or nullptr for an hour not computed.
  const float *hour(std::size_t p) {
    // An hour that was not computed has no row in the file, so the read position must stay put.
    // With states computed, not computed, computed, hours 0 and 2 take rows 0 and 1. This is why
    // hour() must be called once for each p, in increasing order.
    if (plan_.state[p] != HourState::computed) return nullptr;
    // A short read is only remembered: the values returned are then not to be relied on, and the
    // caller must ask ok() after the last hour. The pointer refers to row_ and its contents last
    // until the next computed hour is read.
    if (std::fread(row_.data(), sizeof(float), row_.size(), file_) != row_.size()) ok_ = false;
    return row_.data();
  }
  bool ok() const { return ok_; }

 private:
  std::FILE *file_;
  const TimeSeriesPlan &plan_;
  std::vector<float> row_;
  bool ok_;
};

// Sets the message and returns false, so that a caller can report and leave in one statement.
bool failed(std::string &error, std::string message) {
  error = std::move(message);
  return false;
}

bool write_csv(const std::filesystem::path &path, FileDigest *digest, const Scenario &s,
               std::FILE *file, std::string &error) {
  const TimeSeriesPlan &plan = *s.time_series;
  const std::vector<std::size_t> &chosen = plan.hourly->receptors;
  TextFile f(path, digest);
  f.line("time,receptor,name,total_ug_m3");
  Replay replay(file, plan, chosen.size());
  // The receptor columns are the same for every hour, so they are formatted once. Index 4 with the
  // name "A, north" gives 5,"A, north", the number counting from 1.
  std::vector<std::string> names;
  for (std::size_t j : chosen)
    names.push_back(fmt::format("{},{}", j + 1, csv_text(s.receptors[j].name)));
  for (std::size_t p = 0; p < plan.hour_count(); ++p) {
    const std::string time = time_series_hour_text(plan, static_cast<int64_t>(p));
    const float *values = replay.hour(p);
    // An hour without values still gets a row for each receptor, with the last field left empty.
    for (std::size_t k = 0; k < chosen.size(); ++k)
      values ? f.line("{},{},{}", time, names[k], values[k]) : f.line("{},{},", time, names[k]);
  }
  if (!replay.ok()) return failed(error, "the recorded hours cannot be read back");
  // When close() fails, `error` is left as it was; for a failed write or close the reason is in
  // errno.
  return f.close();
}

struct DatasetCloser {
  void operator()(GDALDataset *d) const { GDALClose(d); }
};

bool write_netcdf(const std::filesystem::path &path, const Scenario &s, std::FILE *file,
                  std::string &error) {
  const TimeSeriesPlan &plan = *s.time_series;
  const std::vector<std::size_t> &chosen = plan.hourly->receptors;
  const std::size_t hours = plan.hour_count(), n = chosen.size();
  gis::register_drivers();
  GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("netCDF");
  if (!driver) return failed(error, "GDAL has no netCDF driver");
  // Clears errors left by earlier GDAL calls, because the last error type is what decides success
  // at the end.
  CPLErrorReset();
  // The receptor names are written as a string array, a type that the NetCDF-4 format has and the
  // classic formats lack.
  const char *options[] = {"FORMAT=NC4", nullptr};
  std::unique_ptr<GDALDataset, DatasetCloser> d(
      driver->CreateMultiDimensional(path.c_str(), nullptr, const_cast<char **>(options)));
  const auto root = d ? d->GetRootGroup() : nullptr;
  if (!root) return failed(error, "cannot be created");
  bool ok = true;
  // Adds a string attribute to a group or an array. A null node or a failed step turns `ok` false,
  // and it stays false, so one check at the end covers all these calls.
  auto text = [&](auto &node, const char *name, const std::string &value) {
    auto a = node ? node->CreateAttribute(name, {}, GDALExtendedDataType::CreateString()) : nullptr;
    ok = ok && a && a->Write(value.c_str());
  };
  const auto float64 = GDALExtendedDataType::Create(GDT_Float64),
             float32 = GDALExtendedDataType::Create(GDT_Float32),
             int32 = GDALExtendedDataType::Create(GDT_Int32),
             string = GDALExtendedDataType::CreateString();
  text(root, "Conventions", "CF-1.8");
  text(root, "title", fmt::format("{}: hourly totals", s.name));
  text(root, "time_zone", plan.zone.empty() ? std::string("(none given)") : plan.zone);
  text(root, "hour_label", plan.hour_ending ? "end" : "start");
  const auto time_dim = root->CreateDimension("time", GDAL_DIM_TYPE_TEMPORAL, "", hours);
  const auto receptor_dim = root->CreateDimension("receptor", "", "", n);
  if (!time_dim || !receptor_dim) return failed(error, "cannot be written");

  // Coordinates: the hours as written in the input (local time), the receptors by number.
  auto time = root->CreateMDArray("time", {time_dim}, float64);
  auto number = root->CreateMDArray("receptor", {receptor_dim}, int32);
  if (!time || !number) return failed(error, "cannot be written");
  time->SetUnit("hours since 1970-01-01 00:00:00");
  text(time, "standard_name", "time");
  text(time, "calendar", "standard");
  text(time, "long_name",
       plan.hour_ending ? "end of the hour, in the input's local time"
                        : "start of the hour, in the input's local time");
  std::vector<double> times(hours);
  // An hour-ending label lies one hour later: with first_hour 100, p = 0 is written as 101, or as
  // 100 when hours are labelled by their start.
  for (std::size_t p = 0; p < hours; ++p)
    times[p] =
        static_cast<double>(plan.first_hour + static_cast<int64_t>(p) + (plan.hour_ending ? 1 : 0));
  // Start indices for the arrays of one dimension, which read only the first entry. The null step
  // and stride in the writes mean consecutive elements from a packed buffer.
  const GUInt64 zero[2] = {0, 0};
  const std::size_t hour_count[1] = {hours}, receptor_count[1] = {n};
  ok = ok && time->Write(zero, hour_count, nullptr, nullptr, float64, times.data());
  std::vector<int32_t> numbers;
  std::vector<double> xs, ys, zs;
  std::vector<const char *> names;
  for (std::size_t j : chosen) {
    const Receptor &r = s.receptors[j];
    numbers.push_back(static_cast<int32_t>(j + 1));
    xs.push_back(r.out_x), ys.push_back(r.out_y), zs.push_back(static_cast<double>(r.z));
    // GDAL takes strings as an array of char pointers; these point into the scenario's own names,
    // which must stay unchanged until the array is written.
    names.push_back(r.name.c_str());
  }
  ok = ok && number->Write(zero, receptor_count, nullptr, nullptr, int32, numbers.data());
  text(number, "long_name", "receptor number, as in statistics.csv");
  // Writes one value per chosen receptor as an array over the receptor dimension; an empty unit
  // sets none.
  auto along = [&](const char *name, const GDALExtendedDataType &type, const void *values,
                   const char *long_name, const char *unit) {
    auto a = root->CreateMDArray(name, {receptor_dim}, type);
    ok = ok && a && a->Write(zero, receptor_count, nullptr, nullptr, type, values);
    text(a, "long_name", long_name);
    if (a && *unit) a->SetUnit(unit);
  };
  along("name", string, names.data(), "receptor name", "");
  along("x", float64, xs.data(), "x of the receptor in the output coordinate system", "m");
  along("y", float64, ys.data(), "y of the receptor in the output coordinate system", "m");
  along("z", float64, zs.data(), "height of the receptor above ground", "m");

  auto total = root->CreateMDArray("total", {time_dim, receptor_dim}, float32);
  if (!total) return failed(error, "cannot be written");
  total->SetUnit("ug/m3");
  total->SetNoDataValue(std::numeric_limits<double>::quiet_NaN());
  text(total, "long_name",
       "total concentration (roads plus background) of the hour; NaN where not computed");
  text(total, "coordinates", "name x y z");
  // Slabs of hours, so that memory holds a few MB at a time.
  const std::size_t slab =
      std::max<std::size_t>(1, (std::size_t{1} << 20) / std::max<std::size_t>(n, 1));
  std::vector<float> block;
  Replay replay(file, plan, n);
  // With 1000 receptors a slab is 1048 hours, about 4 MB of floats, and 8760 hours take nine
  // slabs, the last of 376. Slabs go forward in time because the replay can only read on.
  for (std::size_t first = 0; first < hours && ok; first += slab) {
    const std::size_t count = std::min(slab, hours - first);
    // Filling with NaN first means that hours without a row need no further handling. The block is
    // laid out hour by hour, receptors side by side, matching the dimension order of `total`.
    block.assign(count * n, std::numeric_limits<float>::quiet_NaN());
    for (std::size_t p = first; p < first + count; ++p)
      if (const float *v = replay.hour(p))
        std::copy(v, v + n, block.begin() + static_cast<std::ptrdiff_t>((p - first) * n));
    const GUInt64 start[2] = {first, 0};
    const std::size_t counts[2] = {count, n};
    ok = ok && total->Write(start, counts, nullptr, nullptr, float32, block.data());
  }
  // Asked before `ok`, so that a failed read of the temporary file is not reported as a failure of
  // the output.
  if (!replay.ok()) return failed(error, "the recorded hours cannot be read back");
  if (!ok) return failed(error, "cannot be written");
  d.reset();  // closing completes the file
  // Errors that appear only while closing have no return value checked here, so GDAL's last error
  // is consulted.
  if (CPLGetLastErrorType() >= CE_Failure) return failed(error, "not written completely");
  return true;
}

}  // namespace

HourlyRecorder::HourlyRecorder(const Scenario &s) : s_(s), file_(nullptr, &std::fclose) {
  // The other methods use time_series and hourly without checking them, so they rely on this test.
  if (!s.time_series || !s.time_series->hourly)
    throw std::invalid_argument("the study asks for no hourly values");
  file_.reset(unnamed_temporary());
  if (!file_)
    throw std::runtime_error("cannot create a temporary file for the hourly values in " +
                             std::filesystem::temp_directory_path().string());
  row_.resize(s.time_series->hourly->receptors.size());
}

// The hour number is not stored: rows are identified by their order alone. There must be one call
// for each computed hour, in time order, and `roads` is indexed by receptor, so it must reach
// every chosen one.
void HourlyRecorder::record(int64_t, std::span<const float> roads) {
  const std::vector<std::size_t> &chosen = s_.time_series->hourly->receptors;
  for (std::size_t k = 0; k < chosen.size(); ++k) row_[k] = total(s_, roads[chosen[k]]);
  if (std::fwrite(row_.data(), sizeof(float), row_.size(), file_.get()) != row_.size())
    good_ = false;
}

std::vector<StagedFile> HourlyRecorder::staged() const {
  std::vector<StagedFile> out;
  const HourlyOutput &o = *s_.time_series->hourly;
  const std::filesystem::path &dir = s_.output.directory;
  // Wraps a write function with the check that all rows were kept. fwrite may only have filled the
  // stream's buffer, so a full disk can first show in fflush. The result captures `this`, so the
  // recorder must stay alive and in place until the staged files are written.
  auto writer = [this](auto write) {
    return [this, write](const std::filesystem::path &temporary, std::string &error) {
      if (!good_ || std::fflush(file_.get()) != 0)
        return failed(error,
                      "the hourly values could not be kept in the temporary folder (is it full?)");
      return write(temporary, s_, file_.get(), error);
    };
  };
  if (o.csv) {
    // Shared between the writer, which fills it when the file is closed, and the staged entry,
    // which can read it afterwards.
    auto digest = std::make_shared<FileDigest>();
    out.push_back({dir / "hourly.csv",
                   writer([digest](auto &path, auto &s, std::FILE *file, std::string &error) {
                     return write_csv(path, digest.get(), s, file, error);
                   }),
                   false, digest});
  }
  // GDAL writes this file itself, not through a TextFile, so no digest is gathered on the way.
  if (o.netcdf) out.push_back({dir / "hourly.nc", writer(write_netcdf)});
  return out;
}

}  // namespace vornel::study
