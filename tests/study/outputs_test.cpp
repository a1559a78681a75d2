// A run's outputs as one unit: a fault at any step (a failed rename, write or
// fsync, or the process killed there, or killed at any moment of a large run
// of the command) leaves the output folder with the complete earlier set or
// the complete new set; temporaries and planted symbolic links; the files of
// an earlier run removed only when they are its own; byte-identical files.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "study/sha256.h"
#include "study/study_support.h"
#include "study/text_file.h"
#include "vornel/study/file_system.h"
#include "vornel/study/study.h"

namespace vornel::testing {
namespace {

namespace fs = std::filesystem;

// Every entry of a folder, hidden ones included, with its contents (a
// symbolic link as "-> target", a folder as "/").
using Snapshot = std::map<std::string, std::string>;

Snapshot snapshot(const fs::path &folder) {
  Snapshot out;
  for (const auto &e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (e.is_symlink()) out[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) out[name] = "/";
    else out[name] = read_file(e.path());
  }
  return out;
}

// The names whose entries differ between two snapshots, or "" when none do.
std::string differences(const Snapshot &a, const Snapshot &b) {
  std::string out;
  for (const auto &[name, text] : a)
    if (!b.count(name) || b.at(name) != text) out += name + " ";
  for (const auto &[name, text] : b)
    if (!a.count(name)) out += name + " ";
  return out;
}

// The list of files at the end of the record (run.txt) in `folder`.
std::string listing(const fs::path &folder) {
  const std::string record = read_file(folder / "run.txt");
  const std::size_t list = record.rfind("files of this run (name, bytes, SHA-256):\n");
  return list == std::string::npos ? std::string() : record.substr(list);
}

// The list it should be for the named files of `folder`: each with its size
// and the SHA-256 of its bytes on disk.
std::string expected_listing(const fs::path &folder, const std::vector<std::string> &names) {
  std::string out = "files of this run (name, bytes, SHA-256):\n";
  for (const std::string &name : names) {
    study::Sha256 sha;
    const std::string text = read_file(folder / name);
    sha.update(text.data(), text.size());
    out += fmt::format("  {}  {}  {}\n", name, text.size(), sha.finish_hex());
  }
  return out;
}

// The demonstration study with a molecular weight, a GeoPackage and, for the
// earlier run, every link's contribution and one more file; the new run has
// a background, so that every file of it differs from the earlier one's.
struct Runs {
  study::Scenario earlier = study::builtin_demo_scenario(), later = study::builtin_demo_scenario();
  study::StudyResult earlier_result, later_result;
  std::vector<study::StagedFile> earlier_more;

  explicit Runs(const fs::path &out) {
    earlier.output.directory = later.output.directory = out;
    earlier.output.points_format = later.output.points_format = study::PointsFormat::gpkg;
    earlier.output.link_contributions = true;
    later.output.background = 5;
    study::RunOptions keep;
    keep.keep_link_contributions = true;
    earlier_result = study::run_study(earlier, keep);
    later_result = study::run_study(later);
    earlier_more.push_back({out / "extra.txt", [](const fs::path &p, std::string &) {
                              write_file(p, "one more output\n");
                              return true;
                            }});
  }
  study::WriteResult write_earlier() {
    return study::write_outputs(earlier, earlier_result, earlier_more);
  }
  study::WriteResult write_later(study::FileSystem &fs) {
    return study::write_outputs(later, later_result, {}, fs);
  }
};

// Fails (or kills the process at) the k-th operation of one kind.
class FaultyFileSystem : public study::FileSystem {
 public:
  enum class Kind { rename, write, fsync };
  FaultyFileSystem(Kind kind, int k, bool kill) : kind_(kind), k_(k), kill_(kill) {}
  bool reached() const { return count_ >= k_; }

  bool write_file(const study::StagedFile &f, const fs::path &path, std::string &error) override {
    if (!fault(Kind::write)) return FileSystem::write_file(f, path, error);
    FileSystem::write_file(f, path, error);  // a disk that fills up half-way
    fs::resize_file(path, fs::file_size(path) / 2);
    error = std::strerror(ENOSPC);
    return false;
  }
  int write(int fd, const void *data, std::size_t size) override {
    return fault(Kind::write) ? ENOSPC : FileSystem::write(fd, data, size);
  }
  int fsync(int fd) override { return fault(Kind::fsync) ? EIO : FileSystem::fsync(fd); }
  int rename(int from_folder, const std::string &from, int to_folder,
             const std::string &to) override {
    return fault(Kind::rename) ? EXDEV : FileSystem::rename(from_folder, from, to_folder, to);
  }

 private:
  bool fault(Kind kind) {
    if (kind != kind_ || ++count_ != k_) return false;
    if (kill_) ::kill(::getpid(), SIGKILL);
    return true;
  }
  Kind kind_;
  int k_, count_ = 0;
  bool kill_;
};

constexpr FaultyFileSystem::Kind kinds[] = {
    FaultyFileSystem::Kind::rename, FaultyFileSystem::Kind::write, FaultyFileSystem::Kind::fsync};
constexpr const char *kind_names[] = {"rename", "write", "fsync"};

// The two sets the folder may hold, each with a file the user put there.
struct Sets {
  Snapshot earlier, later;
};

// The folder made with a file of the user's in it, then both sets written
// into it in turn, the earlier one last.
Sets both_sets(Runs &runs, const fs::path &out) {
  fs::create_directories(out);
  write_file(out / "notes.txt", "the user's\n");
  Sets sets;
  EXPECT_TRUE(runs.write_later(study::system_file_system()).errors.empty());
  sets.later = snapshot(out);
  EXPECT_TRUE(runs.write_earlier().errors.empty());
  sets.earlier = snapshot(out);
  EXPECT_EQ(sets.earlier.count("link_contributions.csv"), 1u);
  EXPECT_EQ(sets.later.count("link_contributions.csv"), 0u);  // removed as the earlier run's own
  EXPECT_EQ(sets.later.count("extra.txt"), 0u);
  EXPECT_EQ(sets.later.at("notes.txt"), "the user's\n");
  return sets;
}

TEST(Outputs, AFailedRenameWriteOrFsyncAnywhereLeavesTheEarlierSetOrTheNewOne) {
  ScratchDir dir;
  const fs::path out = dir / "out";
  Runs runs(out);
  const Sets sets = both_sets(runs, out);
  for (std::size_t kind = 0; kind < 3; ++kind)
    for (int k = 1;; ++k) {
      SCOPED_TRACE(::testing::Message() << "failing " << kind_names[kind] << " " << k);
      FaultyFileSystem faulty(kinds[kind], k, false);
      const study::WriteResult w = runs.write_later(faulty);
      const Snapshot now = snapshot(out);
      if (w.errors.empty()) {
        EXPECT_EQ(differences(now, sets.later), "");
        EXPECT_EQ(w.files.size(), 4u);
        EXPECT_EQ(w.removed.size(), 2u) << "extra.txt and link_contributions.csv";
        ASSERT_TRUE(runs.write_earlier().errors.empty());
        if (!faulty.reached()) break;  // k is past the run's last operation of this kind
        continue;
      }
      EXPECT_EQ(differences(now, sets.earlier), "");
      EXPECT_TRUE(w.files.empty());
      EXPECT_EQ(w.folder_state, out.string() + " holds the earlier outputs, as they were");
      EXPECT_TRUE(w.warnings.empty()) << w.warnings[0].text();
    }
}

// A read-only folder (as the file system reports it when the staging folder
// is made) and a folder at a target's name: nothing changes, and the message
// names the cause and says so.
TEST(Outputs, AReadOnlyFolderOrAFolderInTheWayChangesNothing) {
  struct ReadOnly : study::FileSystem {
    int make_folder(std::string &) override { return EROFS; }
  } read_only;
  ScratchDir dir;
  const fs::path out = dir / "out";
  Runs runs(out);
  ASSERT_TRUE(runs.write_earlier().errors.empty());
  const struct {
    const char *what;
    study::FileSystem &fs;
    const char *error;
  } cases[] = {
      {"read-only", read_only, "out: cannot hold the run's temporary files: Read-only file system"},
      {"a folder in the way", study::system_file_system(),
       "summary.gpkg: cannot be put in place: a folder has its name"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (&c.fs == &study::system_file_system()) {
      fs::remove(out / "summary.gpkg");
      fs::create_directories(out / "summary.gpkg");
      write_file(out / "summary.gpkg/mine", "the user's\n");
    }
    const Snapshot before = snapshot(out);
    const study::WriteResult w = runs.write_later(c.fs);
    ASSERT_EQ(w.errors.size(), 1u);
    EXPECT_NE(w.errors[0].text().find(c.error), std::string::npos) << w.errors[0].text();
    EXPECT_EQ(w.folder_state, out.string() + " holds the earlier outputs, as they were");
    EXPECT_EQ(differences(snapshot(out), before), "");
  }
  EXPECT_EQ(read_file(out / "summary.gpkg/mine"), "the user's\n");
}

// The process killed just before the k-th operation (in a child, which the
// test waits for): the next run into the folder takes back or completes what
// it began, and the folder holds one set or the other, with no temporaries.
TEST(Outputs, AProcessKilledAtAnyStepIsUndoneOrCompletedByTheNextRun) {
  ScratchDir dir;
  const fs::path out = dir / "out";
  Runs runs(out);
  const Sets sets = both_sets(runs, out);
  int killed = 0;
  for (std::size_t kind = 0; kind < 3; ++kind)
    for (int k = 1;; ++k) {
      SCOPED_TRACE(::testing::Message() << "killed at " << kind_names[kind] << " " << k);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        FaultyFileSystem faulty(kinds[kind], k, true);
        ::_exit(runs.write_later(faulty).errors.empty() ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      if (WIFEXITED(status)) {  // k is past the run's last operation of this kind
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(differences(snapshot(out), sets.later), "");
        ASSERT_TRUE(runs.write_earlier().errors.empty());
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      ++killed;
      const std::vector<study::Problem> notes = study::recover_output_folder(out);
      const Snapshot now = snapshot(out);
      if (now ==
          sets.later) {  // killed after the commit: its temporaries (if any are left) removed
        for (const study::Problem &note : notes)
          EXPECT_NE(note.message.find("had put all its outputs in place"), std::string::npos)
              << note.text();
        ASSERT_TRUE(runs.write_earlier().errors.empty());
      } else {
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(differences(now, sets.earlier), "");
        EXPECT_NE(notes[0].message.find(fmt::format("an interrupted run (process {})", child)),
                  std::string::npos)
            << notes[0].text();
      }
    }
  EXPECT_GT(killed, 20);
}

// A recovery killed at any of its renames or flushes (the next run's, of a
// run killed half-way through its moves) is taken up again by the run after:
// the folder holds one set or the other, and no staging folder is left.
TEST(Outputs, ARecoveryKilledAtAnyStepIsTakenUpAgain) {
  ScratchDir dir;
  const fs::path out = dir / "out";
  Runs runs(out);
  const Sets sets = both_sets(runs, out);
  auto killed_at = [&](FaultyFileSystem::Kind kind, int k) {
    const pid_t child = ::fork();
    if (child == 0) {
      FaultyFileSystem faulty(kind, k, true);
      ::_exit(runs.write_later(faulty).errors.empty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status);
  };
  for (std::size_t kind : {0u, 2u})
    for (int k = 1; k < 40; ++k) {
      SCOPED_TRACE(::testing::Message() << "recovery killed at " << kind_names[kind] << " " << k);
      ASSERT_TRUE(killed_at(FaultyFileSystem::Kind::rename, 5));
      if (!killed_at(kinds[kind], k)) break;
      study::recover_output_folder(out);
      const Snapshot now = snapshot(out);
      EXPECT_TRUE(now == sets.earlier || now == sets.later) << differences(now, sets.earlier);
      ASSERT_TRUE(runs.write_earlier().errors.empty());
    }
}

// The order of the operations on disk: the journal, the staging folder
// and the output folder (which holds the staging folder's entry) are flushed
// before the first move; a recovery's undo is flushed in both folders
// before the staging folder, its journal included, is deleted (which the
// next run's staging folder follows).
TEST(Outputs, JournalAndUndoAreFlushedBeforeTheyAreReliedOn) {
  struct Recording : study::FileSystem {
    std::vector<std::string> log;
    ino_t out = 0;
    std::string name(int fd) const {
      struct stat st;
      ::fstat(fd, &st);
      if (st.st_ino == out) return "out";
      return S_ISDIR(st.st_mode) ? "staging" : "file";
    }
    int fsync(int fd) override {
      log.push_back("fsync " + name(fd));
      return FileSystem::fsync(fd);
    }
    int rename(int from_folder, const std::string &from, int to_folder,
               const std::string &to) override {
      log.push_back("rename");
      return FileSystem::rename(from_folder, from, to_folder, to);
    }
    int make_folder(std::string &pattern) override {
      log.push_back("make_folder");
      return FileSystem::make_folder(pattern);
    }
  };
  ScratchDir dir;
  const fs::path out = dir / "out";
  Runs runs(out);
  ASSERT_TRUE(runs.write_earlier().errors.empty());
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FaultyFileSystem faulty(FaultyFileSystem::Kind::rename, 3, true);  // two moves done
    runs.write_later(faulty);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  Recording recording;
  struct stat folder;
  ASSERT_EQ(::stat(out.c_str(), &folder), 0);
  recording.out = folder.st_ino;
  ASSERT_TRUE(runs.write_later(recording).errors.empty());
  const auto &log = recording.log;
  const auto at = [&](const std::string &op, std::size_t from) {
    return static_cast<std::size_t>(std::find(log.begin() + from, log.end(), op) - log.begin());
  };
  // The recovery: two renames back, both folders flushed, then the new run.
  const std::size_t made = at("make_folder", 0);
  ASSERT_GE(made, 4u);
  EXPECT_EQ(std::vector(log.begin() + made - 4, log.begin() + made),
            (std::vector<std::string>{"rename", "rename", "fsync out", "fsync staging"}));
  const std::size_t first_move = at("rename", made);
  ASSERT_GE(first_move, 3u);
  EXPECT_EQ(std::vector(log.begin() + first_move - 3, log.begin() + first_move),
            (std::vector<std::string>{"fsync file", "fsync staging", "fsync out"}))
      << "the journal, the staging folder and the output folder";
}

pid_t start_command(const fs::path &folder, const std::vector<std::string> &arguments) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1), ::dup2(null, 2);
    std::vector<char *> argv{const_cast<char *>(VORNEL_CLI)};
    for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(VORNEL_CLI, argv.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for the command at most `limit`, then kills it; its exit status, or
// -SIGNAL when it was killed.
int wait_command(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// A study of about a second: 22,500 receptors, 36 conditions, a 44 MB table.
constexpr const char *large_toml = R"(name = "large"
[roads]
[[roads.link]]
x1 = 0
y1 = -500
x2 = 0
y2 = 500
width = 30
height = 0
type = 1
traffic = 7500
emission_factor = 30
[receptors]
grid = { x_min = -300, x_max = 300, y_min = -300, y_max = 300, spacing = 4 }
[weather]
averaging_time = 60
surface_roughness = 10
mixing_height = 1000
wind_speed = 1
stability_class = 4
sweep = { from = 0, to = 350, step = 10 }
[output]
points = "gpkg"
)";

TEST(Outputs, TheCommandKilledAtSeveralMomentsOfALargeRunLeavesOneSet) {
  ScratchDir dir;
  write_file(dir / "earlier.toml", large_toml);
  write_file(dir / "later.toml", std::string(large_toml) + "background = 1\n");
  const std::chrono::seconds limit(60);
  // The kill times are shares of the shorter of two whole runs, so that a
  // first run slowed by a cold cache or a busy machine still leaves kills.
  auto timed_run = [&](const char *scenario, const char *folder) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_command(start_command(dir.path(), {"run", "-q", scenario, "-o", folder}), limit),
              0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  };
  const auto later_time = timed_run("later.toml", "later");
  fs::create_directories(dir / "out");
  write_file(dir / "out/notes.txt", "the user's\n");
  const auto run_time = std::min(later_time, timed_run("earlier.toml", "out"));
  ASSERT_FALSE(::testing::Test::HasFailure());
  const Snapshot earlier = snapshot(dir / "out");
  Snapshot later =
      snapshot(dir / "later");  // the same files, the record included: it names them relatively
  later["notes.txt"] = "the user's\n";
  ASSERT_NE(differences(earlier, later), "");
  int kills = 0;
  for (int percent : {2, 15, 30, 45, 60, 75, 90, 97}) {  // of a whole run's time
    const auto after = run_time * percent / 100;
    SCOPED_TRACE(::testing::Message() << "killed after " << after.count() << " ms");
    const int code =
        wait_command(start_command(dir.path(), {"run", "-q", "later.toml", "-o", "out"}), after);
    if (code == -SIGKILL) ++kills;
    else EXPECT_EQ(code, 0);
    study::recover_output_folder(dir / "out");
    const Snapshot now = snapshot(dir / "out");
    const bool is_later = now == later;
    EXPECT_EQ(is_later ? "" : differences(now, earlier), "");
    if (is_later) {
      ASSERT_EQ(wait_command(start_command(dir.path(), {"run", "-q", "earlier.toml", "-o", "out"}),
                             limit),
                0);
    }
  }
  EXPECT_GE(kills, 2);
}

// Symbolic links planted at the targets' names, at an old temporary name, and
// at a staging folder's name are replaced or left alone, never followed.
TEST(Outputs, PlantedSymbolicLinksAreNeverFollowed) {
  ScratchDir dir;
  const fs::path out = dir / "out";
  fs::create_directories(out);
  fs::create_directories(dir / "victim");
  write_file(dir / "victim/file", "precious\n");
  write_file(dir / "victim.txt", "precious\n");
  fs::create_symlink(dir / "victim.txt", out / "run.txt");
  fs::create_symlink(dir / "victim.txt", out / "summary.csv");
  fs::create_symlink(dir / "victim", out / ".vornel-run-1-AAAAAA");
  fs::create_symlink(dir / "victim.txt", out / ".summary.csv.999999999.tmp.csv");
  Runs runs(out);
  const study::WriteResult w = runs.write_later(study::system_file_system());
  ASSERT_TRUE(w.errors.empty()) << w.errors[0].text();
  EXPECT_EQ(read_file(dir / "victim.txt"), "precious\n");
  EXPECT_EQ(read_file(dir / "victim/file"), "precious\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "run.txt")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "summary.csv")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out / ".vornel-run-1-AAAAAA")));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out / ".summary.csv.999999999.tmp.csv")));
  EXPECT_EQ(snapshot(dir / "victim").size(), 1u);
}

pid_t gone_process() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

// Only the earlier run's own files, unchanged since it wrote them, are
// removed; the leftovers of killed runs only when their process is gone.
TEST(Outputs, OnlyTheProgramsOwnStaleFilesAndLeftoversAreRemoved) {
  ScratchDir dir;
  const fs::path out = dir / "out";
  Runs runs(out);
  ASSERT_TRUE(runs.write_earlier().errors.empty());
  write_file(out / "notes.txt", "the user's\n");
  write_file(out / ".hidden", "the user's\n");
  write_file(out / "extra.txt", "changed by the user\n");
  const pid_t gone = gone_process();
  const fs::path killed = out / fmt::format(".vornel-run-{}-Ab12Cd", gone);
  fs::create_directories(killed);
  write_file(killed / "new-5.gpkg", "half");
  write_file(killed / "new-5.gpkg-journal", "sqlite");
  const fs::path alive = out / fmt::format(".vornel-run-{}-Zz98Yx", ::getpid());
  fs::create_directories(alive);
  write_file(alive / "new-1.csv", "being written");
  const int lock = ::open(alive.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  for (const std::string &name : {fmt::format(".summary.gpkg.{}.tmp.gpkg", gone),
                                  fmt::format(".summary.gpkg.{}.tmp.gpkg-journal", gone)})
    write_file(out / name, "left by an earlier version");
  const std::string live_temporary = fmt::format(".summary.csv.{}.tmp.csv", ::getpid());
  write_file(out / live_temporary, "being written");

  const study::WriteResult w = runs.write_later(study::system_file_system());
  ::close(lock);
  ASSERT_TRUE(w.errors.empty()) << w.errors[0].text();
  EXPECT_EQ(w.removed, std::vector<fs::path>{out / "link_contributions.csv"});
  const Snapshot now = snapshot(out);
  for (const char *name : {"run.txt", "concentrations.csv", "summary.csv", "summary.gpkg",
                           "notes.txt", ".hidden", "extra.txt"})
    EXPECT_EQ(now.count(name), 1u) << name;
  EXPECT_EQ(now.at("extra.txt"), "changed by the user\n");
  EXPECT_EQ(now.count(alive.filename().string()), 1u);
  EXPECT_EQ(now.count(live_temporary), 1u);
  EXPECT_EQ(now.size(), 9u);
  ASSERT_EQ(w.warnings.size(), 2u);
  EXPECT_EQ(w.warnings[0].text(), out.string() + ": an interrupted run (process " +
                                      std::to_string(gone) +
                                      ") left temporary files; they "
                                      "were removed");
  EXPECT_EQ(w.warnings[1].text(),
            out.string() + ": 2 temporary files of interrupted runs of an earlier version removed");

  // The record lists every other file with its size and SHA-256.
  EXPECT_EQ(listing(out),
            expected_listing(out, {"concentrations.csv", "summary.csv", "summary.gpkg"}));
}

// The tables are hashed as they are written; a file whose size on disk is
// not what its writer hashed (here a file system lengthens summary.csv after
// its writer) is read back, so that the record lists the bytes on disk.
TEST(Outputs, TheRecordListsTheBytesOnDiskAlsoWhenTheyAreNotWhatTheWriterHashed) {
  struct Lengthening : study::FileSystem {
    bool write_file(const study::StagedFile &f, const fs::path &path, std::string &error) override {
      const bool ok = FileSystem::write_file(f, path, error);
      if (f.target.filename() == "summary.csv") std::ofstream(path, std::ios::app) << "more\n";
      return ok;
    }
  } lengthening;
  ScratchDir dir;
  const fs::path out = dir / "out";
  Runs runs(out);
  const study::WriteResult w = runs.write_later(lengthening);
  ASSERT_TRUE(w.errors.empty()) << w.errors[0].text();
  const std::string summary = read_file(out / "summary.csv");
  EXPECT_EQ(summary.substr(summary.size() - 5), "more\n");
  EXPECT_EQ(listing(out),
            expected_listing(out, {"concentrations.csv", "summary.csv", "summary.gpkg"}));
}

// A record edited by hand names nothing outside the folder, whatever its
// lines say, and no line of it (too long, a size beyond any file's) or name
// in the folder that merely looks like a temporary stops the run.
TEST(Outputs, AnEditedRecordOrATemporaryLookalikeNeitherReachesOutsideNorStopsTheRun) {
  ScratchDir dir;
  const fs::path out = dir / "out";
  fs::create_directories(out);
  write_file(dir / "victim.txt", "precious\n");
  study::Sha256 sha;
  sha.update("precious\n", 9);
  const std::string victim = fmt::format("9  {}", sha.finish_hex()), zeros(64, '0');
  const std::string lookalike = ".summary.csv.99999999999999999999.tmp.csv";
  write_file(out / lookalike, "the user's\n");
  const struct {
    const char *what;
    std::string line;
  } cases[] = {
      {"a parent", "  ../victim.txt  " + victim},
      {"an absolute path", "  " + (dir / "victim.txt").string() + "  " + victim},
      {"a size beyond any file's", "  extra.txt  99999999999999999999999  " + zeros},
      {"a line of a megabyte", "  " + std::string(1 << 20, 'x') + "  1  " + zeros},
  };
  Runs runs(out);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(runs.write_earlier().errors.empty());
    std::ofstream(out / "run.txt", std::ios::app) << c.line << "\n";
    const study::WriteResult w = runs.write_later(study::system_file_system());
    ASSERT_TRUE(w.errors.empty()) << w.errors[0].text();
    EXPECT_EQ(read_file(dir / "victim.txt"), "precious\n");
    EXPECT_EQ(read_file(out / lookalike), "the user's\n");
    for (const fs::path &removed : w.removed) EXPECT_EQ(removed.parent_path(), out);
  }
}

// A pipe where the earlier record, or a file it lists, was: neither is
// waited on (the run is in a child with an alarm, so that a wait fails the
// test instead of hanging it); the record's pipe is replaced, the other kept.
TEST(Outputs, APipeAtTheRecordsOrAListedFilesNameIsNotWaitedOn) {
  ScratchDir dir;
  const fs::path out = dir / "out";
  Runs runs(out);
  for (const char *name : {"link_contributions.csv", "run.txt"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(runs.write_earlier().errors.empty());
    fs::remove(out / name);
    ASSERT_EQ(::mkfifo((out / name).c_str(), 0600), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(30);
      ::_exit(runs.write_later(study::system_file_system()).errors.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(fs::is_regular_file(out / "run.txt"));
    fs::remove(out / "link_contributions.csv");
  }
}

// The large study's grid on a coarser spacing: tables, a GeoPackage and both
// rasters, written twice a second apart on 1 and on 8 threads.
TEST(Outputs, IdenticalRunsGiveIdenticalFilesOnAnyNumberOfThreads) {
  ScratchDir dir;
  std::string toml = large_toml;
  toml.replace(toml.find("spacing = 4"), 11, "spacing = 25");
  write_file(dir / "grid.toml", toml + "link_contributions = true\n");
  const study::LoadResult loaded = study::load_scenario(dir / "grid.toml");
  ASSERT_TRUE(loaded.scenario) << loaded.errors[0].text();
  study::Scenario s = *loaded.scenario;
  for (unsigned threads : {1u, 8u}) {
    s.output.directory = dir / fmt::format("out{}", threads);
    study::RunOptions o;
    o.threads = threads, o.keep_link_contributions = true;
    ASSERT_TRUE(study::write_outputs(s, study::run_study(s, o)).errors.empty());
    if (threads == 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a later second
  }
  const Snapshot one = snapshot(dir / "out1"), eight = snapshot(dir / "out8");
  EXPECT_EQ(one.size(), 7u);  // run.txt, three tables, the GeoPackage, grid.tif and grid.nc
  EXPECT_EQ(one.count("grid.nc") + one.count("grid.tif") + one.count("summary.gpkg"), 3u);
  EXPECT_EQ(differences(one, eight), "");
}

// Rows formatted in blocks on several threads and written by whichever
// worker finishes the block that comes next: the bytes of a plain loop, and
// their size and SHA-256 as the file hashed them, for row counts about a
// block's and a file past the step at which writes are handed to the disk;
// a row that throws stops the writing, and the exception reaches the caller.
TEST(Outputs, RowsWrittenInBlocksAreInOrderAndHashedAsWritten) {
  ScratchDir dir;
  auto row = [](fmt::memory_buffer &b, std::size_t k) {
    fmt::format_to(std::back_inserter(b), "{},{}\n", k, std::string(k % 97, 'x'));
  };
  for (std::size_t rows : {0, 1, 2047, 2048, 2049, 100000})
    for (unsigned threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(::testing::Message() << rows << " rows on " << threads << " threads");
      const fs::path path = dir / fmt::format("rows-{}-{}", rows, threads);
      study::FileDigest digest;
      study::TextFile file(path, &digest);
      file.line("header");
      study::write_rows(file, rows, threads, row);
      file.line("end");
      ASSERT_TRUE(file.close());
      fmt::memory_buffer expected;
      fmt::format_to(std::back_inserter(expected), "header\n");
      for (std::size_t k = 0; k < rows; ++k) row(expected, k);
      fmt::format_to(std::back_inserter(expected), "end\n");
      const std::string text = read_file(path);
      ASSERT_EQ(text, fmt::to_string(expected));
      study::Sha256 sha;
      sha.update(text.data(), text.size());
      EXPECT_EQ(digest.size, text.size());
      EXPECT_EQ(digest.sha256, sha.finish_hex());
    }
  for (unsigned threads : {1u, 8u}) {
    study::TextFile file(dir / fmt::format("throws-{}", threads));
    auto throwing = [](fmt::memory_buffer &b, std::size_t k) {
      if (k == 30000) throw std::runtime_error("row 30000");
      b.push_back('x');
    };
    EXPECT_THROW(study::write_rows(file, 100000, threads, throwing), std::runtime_error);
  }
}

// FIPS 180-4's examples, and every length across the padding's block
// boundaries against the system's sha256sum.
TEST(Outputs, Sha256GivesTheStandardsDigests) {
  auto digest = [](const std::string &text) {
    study::Sha256 sha;
    sha.update(text.data(), text.size());
    return sha.finish_hex();
  };
  EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  study::Sha256 million;
  const std::string a(1000, 'a');
  for (int k = 0; k < 1000; ++k) million.update(a.data(), a.size());
  EXPECT_EQ(million.finish_hex(),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  ScratchDir dir;
  for (std::size_t n = 0; n <= 130; ++n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('!' + (i * 7) % 90);
    write_file(dir / "m", text);
    FILE *p = ::popen(("sha256sum '" + (dir / "m").string() + "'").c_str(), "r");
    char line[65] = {};
    ASSERT_EQ(std::fread(line, 1, 64, p), 64u);
    ::pclose(p);
    EXPECT_EQ(digest(text), std::string(line)) << n << " bytes";
  }
}

}  // namespace
}  // namespace vornel::testing
