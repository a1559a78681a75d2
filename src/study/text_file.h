// Text outputs of the study layer: buffered lines to a file that remember
// whether every write succeeded, and CSV fields.
#ifndef VORNEL_STUDY_TEXT_FILE_H
#define VORNEL_STUDY_TEXT_FILE_H

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "study/library_call.h"

namespace vornel::study {

// A CSV field: quoted when it holds a separator, a quote or a line break.
inline std::string csv_text(const std::string &s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  for (char ch : s) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return out + "\"";
}

// Lines gathered in a buffer and written a megabyte at a time; close()
// says whether the file was opened and every write and the close succeeded.
// The file is created, never opened when something (a symbolic link
// included) already has its name.
class TextFile {
 public:
  explicit TextFile(const std::filesystem::path &path) : file_(create(path)) {}
  TextFile(const TextFile &) = delete;
  ~TextFile() {
    if (file_) std::fclose(file_);
  }

  void line(std::string_view text) {
    buffer_.append(text.data(), text.data() + text.size());
    end_line();
  }
  template <class... Args>
  void line(fmt::format_string<Args...> format, Args &&...args) {
    fmt::format_to(std::back_inserter(buffer_), format, std::forward<Args>(args)...);
    end_line();
  }
  // Raw text, lines and their ends included.
  void append(std::string_view text) {
    buffer_.append(text.data(), text.data() + text.size());
    if (buffer_.size() > (1u << 20)) flush();
  }
  bool close() {
    if (!file_) return false;
    flush();
    const bool ok = good_ && std::fclose(file_) == 0;
    file_ = nullptr;
    return ok;
  }

 private:
  static std::FILE *create(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE *f = ::fdopen(fd, "wb");
    if (!f) ::close(fd);
    return f;
  }
  void end_line() {
    buffer_.push_back('\n');
    if (buffer_.size() > (1u << 20)) flush();
  }
  void flush() {
    if (file_ && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      good_ = false;
    buffer_.clear();
  }
  std::FILE *file_;
  fmt::memory_buffer buffer_;
  bool good_ = true;
};

// Writes rows 0 to rows - 1 in order, each formatted by row(buffer, k)
// (which appends its line), on `threads` workers (0: every core): blocks of rows are
// formatted in parallel, a bounded number at a time, and written in order,
// so the file is the same for any number of threads.
template <class Row>
void write_rows(TextFile &file, std::size_t rows, unsigned threads, Row &&row) {
  constexpr std::size_t rows_per_block = 2048;
  const std::size_t workers = worker_count(threads), blocks_at_once = 4 * workers;
  const std::size_t blocks = (rows + rows_per_block - 1) / rows_per_block;
  std::vector<fmt::memory_buffer> text(std::min(blocks, blocks_at_once));
  for (std::size_t first = 0; first < blocks; first += blocks_at_once) {
    const std::size_t count = std::min(blocks_at_once, blocks - first);
    parallel_tasks(
        static_cast<unsigned>(workers), count,
        [&](std::size_t t, std::vector<float> &) {
          fmt::memory_buffer &b = text[t];
          b.clear();
          const std::size_t begin = (first + t) * rows_per_block,
                            end = std::min(rows, begin + rows_per_block);
          for (std::size_t k = begin; k < end; ++k) row(b, k);
        },
        [](std::size_t) {});
    for (std::size_t t = 0; t < count; ++t) file.append({text[t].data(), text[t].size()});
  }
}

}  // namespace vornel::study

#endif
