// write_staged: a set of files that replace their targets together or not
// at all.  Each is written completely under a temporary name beside its
// target (same folder, so the rename is atomic on one file system), and
// only when every one is complete are they renamed into place.  A failed
// run thus leaves the previous outputs as they were.
#include <unistd.h>

#include <fmt/format.h>

#include "vornel/study/study.h"

namespace vornel::study {

namespace {

// ".summary.csv.4711.tmp.csv": hidden, marked with the process, and with the
// target's extension for the writers (GDAL) that choose a format by it.
std::filesystem::path temporary_for(const std::filesystem::path &target) {
  return target.parent_path() /
         fmt::format(".{}.{}.tmp{}", target.filename().string(), ::getpid(), target.extension().string());
}

}  // namespace

WriteResult write_staged(const std::vector<StagedFile> &files) {
  WriteResult out;
  std::vector<std::filesystem::path> temporaries;
  std::error_code ec;
  for (const StagedFile &f : files) {
    if (f.target.has_parent_path()) std::filesystem::create_directories(f.target.parent_path(), ec);
    if (ec) {
      out.errors.push_back({f.target.string(), "", "cannot create its folder: " + ec.message()});
      break;
    }
    temporaries.push_back(temporary_for(f.target));
    std::string error;
    if (!f.write(temporaries.back(), error)) {
      out.errors.push_back({f.target.string(), "", error.empty() ? "cannot be written" : error});
      break;
    }
  }
  if (out.errors.empty())
    for (std::size_t k = 0; k < files.size(); ++k) {
      std::filesystem::rename(temporaries[k], files[k].target, ec);
      if (ec) {
        out.errors.push_back({files[k].target.string(), "", "cannot be put in place: " + ec.message()});
        break;
      }
      out.files.push_back(files[k].target);
    }
  for (const std::filesystem::path &t : temporaries) std::filesystem::remove(t, ec);
  return out;
}

}  // namespace vornel::study
