// Text outputs of the study layer: buffered lines to a file that remember
// whether every write succeeded and hash what they write, and CSV fields.
#ifndef VORNEL_STUDY_TEXT_FILE_H
#define VORNEL_STUDY_TEXT_FILE_H

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "study/library_call.h"
#include "study/sha256.h"

namespace vornel::study {

// A CSV field: quoted when it holds a separator, a quote or a line break.
inline std::string csv_text(const std::string &s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  for (char ch : s) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
  return out + "\"";
}

// Lines gathered in a buffer and written a megabyte at a time; close()
// says whether the file was opened and every write and the close succeeded,
// and then leaves the size and SHA-256 of the bytes written in `digest`, when
// given one (hashed as they are written, so that they need not be read back).
// The file is created, never opened when something (a symbolic link
// included) already has its name.
class TextFile {
 public:
  explicit TextFile(const std::filesystem::path &path, FileDigest *digest = nullptr)
      : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)),
        digest_(digest) {
    if (digest_ && fd_ >= 0) sha_.emplace();  // after the open: errno says why one failed
  }
  TextFile(const TextFile &) = delete;
  ~TextFile() {
    if (fd_ >= 0) ::close(fd_);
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
  // Raw text, lines and their ends included; a large piece is written as it
  // is, after what the buffer holds.
  void append(std::string_view text) {
    if (text.size() >= large) {
      flush();
      write(text);
      return;
    }
    buffer_.append(text.data(), text.data() + text.size());
    if (buffer_.size() > buffered) flush();
  }
  // Whether a write has failed; for the thread that writes.
  bool failed() const { return !good_; }
  // On failure errno says why, on the thread that closes: writes may have
  // been made on other threads (write_rows), whose errno the caller never
  // sees.
  bool close() {
    if (fd_ < 0) return false;
    flush();
    const bool closed = ::close(fd_) == 0;
    const int close_error = errno;
    fd_ = -1;
    if (!good_) {
      errno = write_error_;
      return false;
    }
    if (!closed) {
      errno = close_error;
      return false;
    }
    if (digest_) *digest_ = {size_, sha_->finish_hex()};
    return true;
  }

 private:
  static constexpr std::size_t buffered = 1u << 20, large = 1u << 16, handed_step = 4u << 20;
  void end_line() {
    buffer_.push_back('\n');
    if (buffer_.size() > buffered) flush();
  }
  void flush() {
    write({buffer_.data(), buffer_.size()});
    buffer_.clear();
  }
  // Writes and hashes `text`.  Every few megabytes the bytes written since
  // are handed to the disk without waiting (sync_file_range), so that the
  // flush before the run's commit finds most of a large file written.
  void write(std::string_view text) {
    if (fd_ < 0 || !good_) return;
    if (sha_) sha_->update(text.data(), text.size());
    for (const char *p = text.data(), *end = p + text.size(); p < end;) {
      const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(end - p));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        good_ = false;
        write_error_ = n < 0 ? errno : EIO;
        return;
      }
      p += n;
    }
    size_ += text.size();
    if (size_ - handed_ >= handed_step) {
      ::sync_file_range(fd_, static_cast<off_t>(handed_), static_cast<off_t>(size_ - handed_),
                        SYNC_FILE_RANGE_WRITE);
      handed_ = size_;
    }
  }
  int fd_;
  FileDigest *digest_;
  std::optional<Sha256> sha_;
  std::uintmax_t size_ = 0, handed_ = 0;  // bytes written, and handed to the disk
  fmt::memory_buffer buffer_;
  bool good_ = true;
  int write_error_ = 0;  // errno of the write that failed
};

// A text output whose writer hashes it: write(path, digest) writes the
// whole file through a TextFile given `digest`.
template <class Write>
StagedFile hashed_text(std::filesystem::path target, Write write) {
  auto digest = std::make_shared<FileDigest>();
  return {std::move(target),
          [write, digest](const std::filesystem::path &path, std::string &) {
            return write(path, digest.get());
          },
          false, digest};
}

// Writes rows 0 to rows - 1 in order, each formatted by row(buffer, k)
// (which appends its line), on `threads` workers (0: every core).  Blocks of
// rows are formatted in parallel into a ring of buffers, a bounded number
// ahead of the last one written; whichever worker finishes the block that
// comes next writes it and every following one that is ready, while the
// others go on formatting, so the file is written as it is formatted and on
// no more threads than asked for, and it is the same for any number of
// threads.  After a failed write nothing more is formatted; the file's
// close() reports the failure.
template <class Row>
void write_rows(TextFile &file, std::size_t rows, unsigned threads, Row &&row) {
  constexpr std::size_t rows_per_block = 2048;
  const std::size_t blocks = (rows + rows_per_block - 1) / rows_per_block;
  if (blocks == 0) return;
  const std::size_t workers = std::min<std::size_t>(worker_count(threads), blocks);
  const std::size_t slots = std::min(blocks, 4 * workers);
  std::vector<fmt::memory_buffer> text(slots);
  std::vector<char> ready(slots, 0);
  std::mutex mutex;
  std::condition_variable slot_free;
  std::size_t written = 0;  // blocks written, under `mutex`
  bool writing = false;     // a worker is writing, under `mutex`
  bool stopped = false;     // a write failed: the rest is not formatted, under `mutex`
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure;
  auto work = [&] {
    try {
      for (std::size_t b; (b = next.fetch_add(1)) < blocks;) {
        {
          std::unique_lock lock(mutex);
          slot_free.wait(lock, [&] { return b < written + slots || failure || stopped; });
          if (failure || stopped) return;
        }
        fmt::memory_buffer &t = text[b % slots];
        t.clear();
        const std::size_t end = std::min(rows, (b + 1) * rows_per_block);
        for (std::size_t k = b * rows_per_block; k < end; ++k) row(t, k);
        std::unique_lock lock(mutex);
        ready[b % slots] = 1;
        if (writing) continue;  // the writer takes this block when it comes
        writing = true;
        while (written < blocks && ready[written % slots]) {
          const std::size_t w = written % slots;
          lock.unlock();
          file.append({text[w].data(), text[w].size()});
          lock.lock();
          ready[w] = 0, ++written;
          stopped = file.failed();
          slot_free.notify_all();
          if (stopped) break;
        }
        writing = false;
      }
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!failure) failure = std::current_exception();
      slot_free.notify_all();
    }
  };
  {
    std::vector<std::jthread> pool;
    for (std::size_t k = 0; k < workers; ++k) pool.emplace_back(work);
  }  // joins
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vornel::study

#endif
