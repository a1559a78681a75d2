// write_staged: a run's files put in place as one unit, with a journal that
// lets the next run undo (before the commit mark) or finish (after it) what
// an interrupted run left.  See study.h for the sequence and its guarantee.
//
// Every name inside the output and staging folders is used through a folder
// descriptor and never followed when it is a symbolic link: a link planted at
// a target's name is replaced, not written through, and staging folders are
// made with mkdtemp (mode 0700), so no other user can plant one inside.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "study/sha256.h"
#include "vornel/study/file_system.h"
#include "vornel/study/study.h"

namespace vornel::study {

namespace fs = std::filesystem;

bool FileSystem::write_file(const StagedFile &file, const fs::path &path, std::string &error) {
  errno = 0;
  const bool ok = file.write(path, error);
  if (!ok && error.empty())
    error = errno ? std::error_code(errno, std::generic_category()).message() : "cannot be written";
  return ok;
}

int FileSystem::write(int fd, const void *data, std::size_t size) {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    p += n, size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int FileSystem::fsync(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int FileSystem::rename(int from_folder, const std::string &from, int to_folder,
                       const std::string &to) {
  return ::renameat(from_folder, from.c_str(), to_folder, to.c_str()) == 0 ? 0 : errno;
}

int FileSystem::make_folder(std::string &pattern) { return ::mkdtemp(pattern.data()) ? 0 : errno; }

FileSystem &system_file_system() {
  static FileSystem system;
  return system;
}

namespace {

constexpr const char *staging_prefix = ".vornel-run-";
constexpr const char *journal_name = "journal";      // moves begun, not all done: undo them
constexpr const char *committed_name = "committed";  // every move done: keep them
constexpr const char *record_heading = "files of this run (name, bytes, SHA-256):";

std::string message(int error) { return std::error_code(error, std::generic_category()).message(); }

// An open file descriptor, closed at the end.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd &operator=(Fd &&o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_;
};

Fd open_folder(int at, const std::string &name, bool follow) {
  return Fd(
      ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW)));
}

std::optional<struct stat> status_of(int folder, const std::string &name) {
  struct stat st;
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return st;
}

// A regular file opened for reading, else none: never a link followed, and
// never a pipe or device waited on (O_NONBLOCK), whatever has the name.
Fd open_regular(int folder, const std::string &name) {
  Fd fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
  return fd;
}

// One entry of the journal: a target and the slots in the staging folder
// that hold its new file (none for a removal) and the file it replaces.
struct Move {
  std::string target;  // relative to the output folder, or absolute
  std::string fresh;   // empty for a stale file that is only removed
  std::string old;
  ino_t inode = 0;  // of the new file, which renames keep
};

// Puts every move back, last first, from what the folders hold (so that the
// same steps undo a failed run in process and an interrupted one later):
// a target that is the new file goes back to its slot, a target moved aside
// comes back.  False when a rename fails; it carries on with the others.
bool undo(int out, int staging, const std::vector<Move> &moves, FileSystem &fs,
          std::string &error) {
  bool ok = true;
  for (auto m = moves.rbegin(); m != moves.rend(); ++m) {
    auto target = status_of(out, m->target);
    if (!m->fresh.empty() && target && target->st_ino == m->inode) {
      if (int e = fs.rename(out, m->target, staging, m->fresh)) {
        ok = false, error = m->target + ": " + message(e);
        continue;
      }
      target.reset();
    }
    if (!target && status_of(staging, m->old))
      if (int e = fs.rename(staging, m->old, out, m->target))
        ok = false, error = m->target + ": " + message(e);
  }
  return ok;
}

// The renames of an undo on disk, before the staging folder and its journal
// are deleted: were they lost in a crash after the journal, the earlier
// files would be left in a staging folder without one, taken for
// temporaries.
void flush_undo(int out, int staging, FileSystem &fs) {
  fs.fsync(out);
  fs.fsync(staging);
}

// Deletes a staging folder's contents, its journal mark last, then the folder.
bool remove_staging(int out, const std::string &name, int staging) {
  std::vector<std::string> entries;
  if (DIR *d = ::fdopendir(::dup(staging))) {
    while (const dirent *e = ::readdir(d))
      if (std::string n = e->d_name; n != "." && n != "..") entries.push_back(n);
    ::closedir(d);
  }
  std::stable_partition(entries.begin(), entries.end(), [](const std::string &n) {
    return n != journal_name && n != committed_name;
  });
  bool ok = true;
  for (const std::string &n : entries)
    if (::unlinkat(staging, n.c_str(), 0) != 0 && errno != ENOENT) ok = false;
  return ::unlinkat(out, name.c_str(), AT_REMOVEDIR) == 0 && ok;
}

std::vector<Move> read_journal(int staging, const char *name) {
  std::vector<Move> moves;
  const Fd fd = open_regular(staging, name);
  if (!fd) return moves;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  // Lines "fresh TAB inode TAB old TAB target"; a last line without its end
  // was being written, before any move.
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = text.substr(at, end - at);
    Move m;
    std::size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.find('\t', b + 1);
    if (c == std::string::npos) continue;
    m.fresh = line.substr(0, a);
    m.inode = static_cast<ino_t>(std::strtoull(line.substr(a + 1, b - a - 1).c_str(), nullptr, 10));
    m.old = line.substr(b + 1, c - b - 1);
    m.target = line.substr(c + 1);
    moves.push_back(std::move(m));
  }
  return moves;
}

// Whether the process a name carries is gone; a number too large to be one
// is no process of the program's.
bool process_gone(const std::string &digits) {
  pid_t pid = 0;
  if (std::from_chars(digits.data(), digits.data() + digits.size(), pid).ec != std::errc())
    return false;
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// What an interrupted run left in an output folder (whose lock the caller
// holds): staging folders no live process holds, and the temporaries of
// earlier versions of the program, whose name carried the process.
void recover(int out, const fs::path &folder, FileSystem &fs, std::vector<Problem> &notes) {
  static const std::regex staging_name(R"(\.vornel-run-([0-9]+)-[A-Za-z0-9]{6})");
  static const std::regex old_temporary(
      R"(\.(.+)\.([0-9]+)\.tmp(\.[^./-]*)?(-journal|-wal|-shm)?)");
  std::vector<std::string> names;
  if (DIR *d = ::fdopendir(::dup(out))) {
    while (const dirent *e = ::readdir(d)) names.push_back(e->d_name);
    ::closedir(d);
  }
  std::size_t old_removed = 0;
  for (const std::string &name : names) {
    std::smatch m;
    const auto st = status_of(out, name);
    if (!st || st->st_uid != ::geteuid()) continue;
    if (std::regex_match(name, m, staging_name) && S_ISDIR(st->st_mode)) {
      Fd staging = open_folder(out, name, false);
      if (!staging || ::flock(staging.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its run is alive
      const std::string who = fmt::format("an interrupted run (process {})", m[1].str());
      std::string what;
      if (status_of(staging.get(), committed_name)) {
        what = who + " had put all its outputs in place; its leftovers were removed";
      } else if (status_of(staging.get(), journal_name)) {
        std::string error;
        if (!undo(out, staging.get(), read_journal(staging.get(), journal_name), fs, error)) {
          notes.push_back({folder.string(), "",
                           who +
                               " had begun to put its outputs in place and they could "
                               "not all be taken back (" +
                               error + "); the folder holds a mix"});
          continue;
        }
        flush_undo(out, staging.get(), fs);
        what = who +
               " had begun to put its outputs in place; they were taken back, and the folder holds "
               "the outputs of the run before it";
      } else {
        what = who + " left temporary files; they were removed";
      }
      if (!remove_staging(out, name, staging.get())) what += fmt::format(" (not all of {})", name);
      notes.push_back({folder.string(), "", what});
    } else if (std::regex_match(name, m, old_temporary) && S_ISREG(st->st_mode) &&
               fs::path(m[1].str()).extension().string() == m[3].str() &&
               process_gone(m[2].str())) {
      if (::unlinkat(out, name.c_str(), 0) == 0) ++old_removed;
    }
  }
  if (old_removed)
    notes.push_back(
        {folder.string(), "",
         fmt::format("{} temporary file{} of interrupted runs of an earlier version removed",
                     old_removed, old_removed == 1 ? "" : "s")});
}

// The output folder, open and locked against other runs for as long as this
// object lives (a run into the same folder waits).
Fd lock_folder(const fs::path &folder) {
  Fd fd = open_folder(AT_FDCWD, folder.string(), true);
  if (fd)
    while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  return fd;
}

// Size and SHA-256 of a regular file, read through `fd`.
std::optional<FileDigest> digest(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  Sha256 sha;
  std::vector<char> buffer(1 << 20);
  FileDigest out;
  for (ssize_t n;;) {
    n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    sha.update(buffer.data(), static_cast<std::size_t>(n));
    out.size += static_cast<std::uintmax_t>(n);
  }
  out.sha256 = sha.finish_hex();
  return out;
}

// One line of a record's list, "  NAME  BYTES  SHA256", read from its end
// (a name may hold two spaces); none when it is not such a line.  The record
// may have been edited, so nothing in it is trusted: a size too large for
// the type is no entry, and the line is scanned by hand (std::regex recurses
// per character and overflows the stack on a long line).
std::optional<std::pair<std::string, FileDigest>> record_entry(std::string_view line) {
  constexpr std::size_t hex = 64;
  auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  if (line.size() < 2 + 1 + 2 + 1 + 2 + hex || line.substr(0, 2) != "  ") return std::nullopt;
  const std::string_view sha = line.substr(line.size() - hex);
  if (!std::all_of(sha.begin(), sha.end(), is_hex)) return std::nullopt;
  line.remove_suffix(hex);
  if (line.substr(line.size() - 2) != "  ") return std::nullopt;
  line.remove_suffix(2);
  const std::size_t digits = line.size() - 1 - line.find_last_not_of("0123456789");
  if (digits == 0 || digits + 5 > line.size()) return std::nullopt;
  FileDigest listed;
  const char *first = line.data() + line.size() - digits;
  if (std::from_chars(first, line.data() + line.size(), listed.size).ec != std::errc())
    return std::nullopt;
  line.remove_suffix(digits);
  if (line.substr(line.size() - 2) != "  ") return std::nullopt;
  line.remove_suffix(2);
  listed.sha256 = std::string(sha);
  return std::pair(std::string(line.substr(2)), listed);
}

// The files an earlier record lists: "  NAME  BYTES  SHA256" after its heading.
std::vector<std::pair<std::string, FileDigest>> read_record(int out, const std::string &name) {
  std::vector<std::pair<std::string, FileDigest>> files;
  const Fd fd = open_regular(out, name);
  if (!fd) return files;
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  const std::size_t heading = text.rfind(std::string(record_heading) + "\n");
  if (heading == std::string::npos) return files;
  std::istringstream lines(text.substr(heading + std::string(record_heading).size() + 1));
  for (std::string line; std::getline(lines, line);) {
    auto entry = record_entry(line);
    if (!entry) break;
    files.push_back(std::move(*entry));
  }
  return files;
}

// One run's commit, step by step; each step returns false with `error` set.
class Commit {
 public:
  Commit(const std::vector<StagedFile> &files, FileSystem &fs) : files_(files), fs_(fs) {}

  WriteResult run();

 private:
  bool fail(const std::string &file, const std::string &what) {
    result_.errors.push_back({file, "", what});
    return false;
  }
  bool prepare_targets();
  bool stage(std::size_t k, bool record);
  bool append_list(std::size_t record);
  void add_stale(std::size_t record);
  bool write_journal();
  bool move_in();
  bool flush_folders();
  bool mark_committed();
  void clean_up(const char *what);

  const std::vector<StagedFile> &files_;
  FileSystem &fs_;
  WriteResult result_;
  fs::path folder_;  // the output folder, absolute
  Fd out_, staging_;
  std::string staging_name_;
  std::vector<Move> moves_;
  std::vector<FileDigest> listed_;
  std::set<std::string> folders_;  // other folders holding targets
};

bool Commit::prepare_targets() {
  std::set<std::string> seen;
  for (const StagedFile &f : files_) {
    const fs::path target = fs::absolute(f.target).lexically_normal();
    const std::string text = target.string();
    if (text.find_first_of("\t\n") != std::string::npos)
      return fail(f.target.string(), "a file name with a tab or a line break cannot be listed");
    if (!seen.insert(text).second)
      return fail(f.target.string(), "two outputs of the run have this name");
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(f.target.string(), "cannot create its folder: " + ec.message());
    const fs::path relative = target.lexically_relative(folder_);
    const bool inside = !relative.empty() && *relative.begin() != "..";
    Move m;
    m.target = inside ? relative.string() : text;
    if (target.parent_path() != folder_) folders_.insert(target.parent_path().string());
    moves_.push_back(std::move(m));
  }
  return true;
}

// Writes file k into its slot, takes its size and SHA-256 from its writer
// or else reads it back for them, and flushes it.
bool Commit::stage(std::size_t k, bool record) {
  const StagedFile &f = files_[k];
  std::string extension = f.target.extension().string();
  if (!std::all_of(extension.begin() + (extension.empty() ? 0 : 1), extension.end(),
                   [](unsigned char c) { return std::isalnum(c); }))
    extension.clear();  // the slot keeps the extension writers choose a format by
  Move &m = moves_[k];
  m.fresh = fmt::format("new-{}{}", k + 1, extension);
  m.old = fmt::format("old-{}", k + 1);
  std::string error;
  if (!fs_.write_file(f, folder_ / staging_name_ / m.fresh, error))
    return fail(f.target.string(), error);
  Fd fd(::openat(staging_.get(), m.fresh.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0) return fail(f.target.string(), "was not written");
  if (record) return true;  // listed and flushed by append_list()
  const bool hashed = f.digest && !f.digest->sha256.empty() && S_ISREG(st.st_mode) &&
                      f.digest->size == static_cast<std::uintmax_t>(st.st_size);
  const std::optional<FileDigest> listed = hashed ? *f.digest : digest(fd.get());
  if (!listed) return fail(f.target.string(), "was not written as a regular file");
  if (int e = fs_.fsync(fd.get()))
    return fail(f.target.string(), "cannot be flushed to disk: " + message(e));
  m.inode = st.st_ino;
  listed_[k] = *listed;
  return true;
}

// The list of the other files in the output folder (a map elsewhere is put
// in place with them but not listed), at the end of the record, then flushed.
bool Commit::append_list(std::size_t record) {
  Move &m = moves_[record];
  const StagedFile &f = files_[record];
  std::string text = fmt::format("{}\n", record_heading);
  for (std::size_t k = 0; k < files_.size(); ++k)
    if (k != record && fs::path(moves_[k].target).is_relative())  // the output folder's files
      text += fmt::format("  {}  {}  {}\n", moves_[k].target, listed_[k].size, listed_[k].sha256);
  Fd fd(::openat(staging_.get(), m.fresh.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd || ::fstat(fd.get(), &st) != 0) return fail(f.target.string(), "was not written");
  if (int e = fs_.write(fd.get(), text.data(), text.size()))
    return fail(f.target.string(), message(e));
  if (int e = fs_.fsync(fd.get()))
    return fail(f.target.string(), "cannot be flushed to disk: " + message(e));
  m.inode = st.st_ino;
  return true;
}

// Files the earlier record lists, in the output folder itself, that this
// run does not write and that are as that run wrote them: moved aside with
// the others, removed at the commit.
void Commit::add_stale(std::size_t record) {
  std::set<std::string> writing;
  for (const Move &m : moves_) writing.insert(m.target);
  for (const auto &[name, was] : read_record(out_.get(), moves_[record].target)) {
    if (name.find('/') != std::string::npos || name == "." || name == ".." || writing.count(name))
      continue;
    const Fd fd = open_regular(out_.get(), name);
    const auto now = fd ? digest(fd.get()) : std::nullopt;
    if (!now || now->size != was.size || now->sha256 != was.sha256)
      continue;  // changed or gone: not ours now
    moves_.push_back({name, "", fmt::format("old-{}", moves_.size() + 1), 0});
  }
}

bool Commit::write_journal() {
  std::string text;
  for (const Move &m : moves_)
    text += fmt::format("{}\t{}\t{}\t{}\n", m.fresh, m.inode, m.old, m.target);
  Fd fd(::openat(staging_.get(), journal_name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 0600));
  if (!fd) return fail(folder_.string(), "cannot write the journal of the run: " + message(errno));
  if (int e = fs_.write(fd.get(), text.data(), text.size()))
    return fail(folder_.string(), "cannot write the journal of the run: " + message(e));
  if (int e = fs_.fsync(fd.get()))
    return fail(folder_.string(), "cannot flush the journal of the run: " + message(e));
  if (int e = fs_.fsync(staging_.get()))
    return fail(folder_.string(), "cannot flush the staging folder: " + message(e));
  // The staging folder's own entry, so that the files moved into it are
  // found again after a crash.
  if (int e = fs_.fsync(out_.get()))
    return fail(folder_.string(), "cannot be flushed to disk: " + message(e));
  return true;
}

bool Commit::move_in() {
  for (const Move &m : moves_) {
    const std::string shown = (folder_ / m.target).string();
    if (const auto st = status_of(out_.get(), m.target)) {
      if (S_ISDIR(st->st_mode)) return fail(shown, "cannot be put in place: a folder has its name");
      if (int e = fs_.rename(out_.get(), m.target, staging_.get(), m.old))
        return fail(shown, "cannot be moved aside: " + message(e));
    }
    if (!m.fresh.empty())
      if (int e = fs_.rename(staging_.get(), m.fresh, out_.get(), m.target))
        return fail(shown, "cannot be put in place: " + message(e));
  }
  return true;
}

// The renames on disk: the output folder, the staging folder (which now
// holds the files moved aside) and the other folders with targets.
bool Commit::flush_folders() {
  if (int e = fs_.fsync(out_.get()))
    return fail(folder_.string(), "cannot be flushed to disk: " + message(e));
  if (int e = fs_.fsync(staging_.get()))
    return fail(folder_.string(), "cannot flush the staging folder: " + message(e));
  for (const std::string &folder : folders_) {
    Fd fd = open_folder(AT_FDCWD, folder, true);
    if (int e = fd ? fs_.fsync(fd.get()) : errno)
      return fail(folder, "cannot be flushed to disk: " + message(e));
  }
  return true;
}

// The commit point: the journal renamed to its committed mark and flushed.
// When the flush fails the mark is taken back, so that the run fails as a
// whole; if even that fails, the outputs stay in place and committed.
bool Commit::mark_committed() {
  if (int e = fs_.rename(staging_.get(), journal_name, staging_.get(), committed_name))
    return fail(folder_.string(), "cannot mark the run's outputs committed: " + message(e));
  const int e = fs_.fsync(staging_.get());
  if (e == 0) return true;
  if (fs_.rename(staging_.get(), committed_name, staging_.get(), journal_name) == 0)
    return fail(folder_.string(), "cannot flush the run's commit to disk: " + message(e));
  result_.warnings.push_back(
      {folder_.string(), "", "the commit of the run could not be flushed to disk: " + message(e)});
  return true;
}

void Commit::clean_up(const char *what) {
  if (!remove_staging(out_.get(), staging_name_, staging_.get()))
    result_.warnings.push_back(
        {(folder_ / staging_name_).string(), "",
         fmt::format("{}; this folder of temporaries could not be removed, the next run "
                     "into {} removes it",
                     what, folder_.string())});
  fs_.fsync(out_.get());
}

WriteResult Commit::run() {
  if (files_.empty()) return result_;
  const auto record =
      std::find_if(files_.begin(), files_.end(), [](const StagedFile &f) { return f.record; });
  folder_ = fs::absolute((record != files_.end() ? *record : files_.front()).target)
                .lexically_normal()
                .parent_path();
  const std::string unchanged =
      fmt::format("{} holds the earlier outputs, as they were", folder_.string());
  result_.folder_state = unchanged;
  if (!prepare_targets()) return std::move(result_);
  out_ = lock_folder(folder_);
  if (!out_)
    return fail(folder_.string(), "cannot be opened: " + message(errno)), std::move(result_);
  recover(out_.get(), folder_, fs_, result_.warnings);

  std::string pattern = (folder_ / fmt::format("{}{}-XXXXXX", staging_prefix, ::getpid())).string();
  if (int e = fs_.make_folder(pattern))
    return fail(folder_.string(), "cannot hold the run's temporary files: " + message(e)),
           std::move(result_);
  staging_name_ = fs::path(pattern).filename().string();
  staging_ = open_folder(out_.get(), staging_name_, false);
  if (!staging_) return fail(pattern, "cannot be opened: " + message(errno)), std::move(result_);
  ::flock(staging_.get(), LOCK_EX | LOCK_NB);  // held while this process lives: the run is alive

  struct stat here;
  ::fstat(staging_.get(), &here);
  bool ok = true;
  for (std::size_t k = 0; ok && k < files_.size(); ++k) {
    struct stat there;
    if (::stat(fs::absolute(files_[k].target).parent_path().c_str(), &there) == 0 &&
        there.st_dev != here.st_dev)
      ok = fail(files_[k].target.string(),
                "is on another file system than the output folder " + folder_.string() +
                    "; a run's outputs are put in place together by renaming, which "
                    "needs one file system");
  }
  const std::size_t record_index = static_cast<std::size_t>(record - files_.begin());
  listed_.resize(files_.size());
  for (std::size_t k = 0; ok && k < files_.size(); ++k)
    if (k != record_index) ok = stage(k, false);
  if (ok && record != files_.end()) {
    // The record last: its list needs every other file's size and SHA-256.
    ok = stage(record_index, true) && append_list(record_index);
    if (ok) add_stale(record_index);
  }
  const bool committed = ok && write_journal() && move_in() && flush_folders() && mark_committed();
  if (committed) {
    for (std::size_t k = 0; k < files_.size(); ++k) result_.files.push_back(files_[k].target);
    for (std::size_t k = files_.size(); k < moves_.size(); ++k)
      result_.removed.push_back(folder_ / moves_[k].target);
    result_.errors.clear();
    result_.folder_state.clear();
    clean_up("the outputs are in place");
    return std::move(result_);
  }
  std::string error;
  if (undo(out_.get(), staging_.get(), moves_, fs_, error)) {
    flush_undo(out_.get(), staging_.get(), fs_);
    clean_up("the earlier outputs are as they were");
  } else {
    result_.folder_state = fmt::format(
        "{} holds a mix of the earlier and the new outputs: {} could not be put "
        "back; the next run into this folder tries again",
        folder_.string(), error);
  }
  return std::move(result_);
}

}  // namespace

WriteResult write_staged(const std::vector<StagedFile> &files, FileSystem &fs) {
  return Commit(files, fs).run();
}

std::vector<Problem> recover_output_folder(const fs::path &directory) {
  std::vector<Problem> notes;
  std::error_code ec;
  if (!fs::is_directory(directory, ec)) return notes;
  const Fd out = lock_folder(fs::absolute(directory));
  if (out) recover(out.get(), directory, system_file_system(), notes);
  return notes;
}

}  // namespace vornel::study
