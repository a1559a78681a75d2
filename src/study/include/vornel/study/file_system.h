// vornel/study/file_system.h - the file-system operations with which a run's
// outputs are staged and put in place (see write_staged() in study.h), as a
// seam: the program uses system_file_system(); a test derives from
// FileSystem to make any one of them fail, or to stop the process there.
#ifndef VORNEL_STUDY_FILE_SYSTEM_H
#define VORNEL_STUDY_FILE_SYSTEM_H

#include <cstddef>
#include <filesystem>
#include <string>

#include "vornel/study/study.h"

namespace vornel::study {

// Each operation returns 0 or the errno value of its failure.
class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Writes one output at `path` with its own writer; false with a message
  // in `error` when it cannot.
  virtual bool write_file(const StagedFile &file, const std::filesystem::path &path,
                          std::string &error);
  // Writes all `size` bytes to `fd`.
  virtual int write(int fd, const void *data, std::size_t size);
  virtual int fsync(int fd);
  // renameat(2): names relative to the folders, or absolute.
  virtual int rename(int from_folder, const std::string &from, int to_folder,
                     const std::string &to);
  // mkdtemp(3): `pattern` ends in XXXXXX, which is replaced.
  virtual int make_folder(std::string &pattern);
};

}  // namespace vornel::study

#endif
