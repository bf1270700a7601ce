// The I/O-error loop: whole runs of the sample map, each with one file
// operation failed, for every operation of an undisturbed run in turn:
// opens, reads, writes, copies, renames, listings, syncs and the rest, on
// every thread and every fast path. Each operation fails twice: with EIO,
// every alert answered with Abort; and with a full disk (ENOSPC) or a file
// past its size limit (EFBIG), every alert answered with Ignore. A run
// either ends as an undisturbed run does (status 0, every byte the same),
// or shows the error alert naming the file and the system's reason; Abort
// ends it with status 2, Ignore lets it go on to its end. No run leaves a temporary file, a table that is no
// table, or anything outside its folder. Each setting (a fresh folder or one
// that holds an earlier run's files; the cosine asked for or not) is cut
// into shards that run as tests of their own.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "platform/io/file.h"
#include "tests/unit/run_support.h"

namespace {

namespace fs = std::filesystem;
using platform::io::FaultFileSystem;
using testsupport::RecordingAlert;

struct Setting {
  const char* name;
  bool overEarlierRun;
  char answer;
};
void PrintTo(const Setting& setting, std::ostream* os) { *os << setting.name; }

const Setting kSettings[] = {
    {"FreshFolderWithCosine", false, 'y'},
    {"FreshFolderWithoutCosine", false, 'n'},
    {"OverEarlierRunWithCosine", true, 'y'},
    {"OverEarlierRunWithoutCosine", true, 'n'},
};
constexpr int kShards = 8;

// Every file of a folder with its bytes.
using Folder = std::map<std::string, std::string>;

Folder filesOf(const fs::path& dir) {
  Folder files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = testsupport::readFile(entry.path());
  return files;
}

void makeFolder(const fs::path& dir, const Folder& files) {
  fs::create_directory(dir);
  for (const auto& [name, bytes] : files) testsupport::writeFile(dir / name, bytes);
}

struct Outcome {
  int status = -1;
  std::vector<platform::RuntimeError> alerts;
  std::optional<FaultFileSystem::Failure> failure;
  long operations = 0;  // how many the run made
  Folder files;
  std::vector<std::string> brokenTables;
};

// One run in `dir` (made from `start`) with the k-th operation failing with
// `error` (no failure for k = 0); every alert answered with Abort or with
// Ignore.
Outcome runIn(const fs::path& dir, const Folder& start, char answer, long k, int error,
              bool abort) {
  makeFolder(dir, start);
  const fs::path home = fs::current_path();
  fs::current_path(dir);
  RecordingAlert alerts;
  alerts.abort = abort;
  testsupport::faults().failAt(k, error);
  Outcome out;
  out.status = testsupport::runWhole(alerts, answer);
  out.failure = testsupport::faults().failure();
  out.operations = testsupport::faults().count();
  testsupport::faults().reset();
  fs::current_path(home);
  out.alerts = alerts.errors;
  out.files = filesOf(dir);
  out.brokenTables = testsupport::brokenTables(dir);
  return out;
}

// The names of a folder's files that a failed deletion may leave, since
// the run deletes them silently: scratch files and an old file that would
// have been replaced.
bool mayStayAfterAFailedDeletion(const std::string& name) {
  return platform::matchesPattern("temp*.dbf", name) || name == "nr.ntx";
}

class FaultSweepTest : public testsupport::ScratchDirTest,
                       public ::testing::WithParamInterface<std::tuple<Setting, int>> {
 protected:
  void SetUp() override {
    const Setting& setting = std::get<0>(GetParam());
    start_ = filesOf(fs::path(TRELLMAP_SOURCE_DIR) / "samples" / "map");
    ASSERT_FALSE(start_.empty());
    if (setting.overEarlierRun) {
      const Outcome earlier = runIn(dir() / "earlier", start_, setting.answer, 0, 0, true);
      ASSERT_EQ(earlier.status, 0);
      start_ = earlier.files;
      fs::remove_all(dir() / "earlier");
    }
    const Outcome clean = runIn(dir() / "clean", start_, setting.answer, 0, 0, true);
    ASSERT_EQ(clean.status, 0);
    ASSERT_TRUE(clean.alerts.empty()) << clean.alerts[0].description;
    cleanFiles_ = clean.files;
    ASSERT_TRUE(cleanFiles_.count("coocc.dat"));
    operations_ = clean.operations;
  }

  // What every run with a failed operation must show.
  void expectSound(const Outcome& out, bool abort) {
    const int error = out.failure ? out.failure->error : 0;
    for (const auto& [name, bytes] : out.files)
      EXPECT_NE(name.rfind("trellmap.", 0), 0u) << "temporary file left: " << name;
    EXPECT_EQ(out.brokenTables, std::vector<std::string>{});
    if (!out.failure || out.alerts.empty()) {
      // Nothing to tell the user: the run is an undisturbed one.
      EXPECT_EQ(out.status, 0);
      EXPECT_TRUE(out.alerts.empty());
      for (const auto& [name, bytes] : cleanFiles_) {
        auto it = out.files.find(name);
        if (it == out.files.end()) {
          ADD_FAILURE() << name << " missing after a status 0 end";
        } else if (it->second != bytes) {
          ADD_FAILURE() << name << " differs after a status 0 end";
        }
      }
      for (const auto& [name, bytes] : out.files) {
        if (cleanFiles_.count(name)) continue;
        // A deletion opens the file, asks what it is, unlinks it, or lists
        // the folder for a pattern.
        const bool deletionFailed =
            out.failure && (out.failure->op == platform::io::Op::Unlink ||
                            out.failure->op == platform::io::Op::List ||
                            out.failure->op == platform::io::Op::Status ||
                            out.failure->op == platform::io::Op::Open);
        EXPECT_TRUE(deletionFailed && mayStayAfterAFailedDeletion(name))
            << name << " left after a status 0 end";
      }
      return;
    }
    const std::string file = fs::path(out.failure->path).filename().string();
    const std::string& said = out.alerts[0].description;
    EXPECT_NE(said.find(file), std::string::npos) << "the alert does not name " << file << ": " << said;
    EXPECT_NE(said.find(platform::systemReason(error)), std::string::npos)
        << "the alert does not give the reason: " << said;
    if (abort) {
      EXPECT_EQ(out.status, 2);
      EXPECT_EQ(out.alerts.size(), 1u);
    } else {
      EXPECT_EQ(out.status, 0);
    }
  }

  Folder start_;
  Folder cleanFiles_;
  long operations_ = 0;
};

TEST_P(FaultSweepTest, EveryFailedOperationIsAnUndisturbedRunOrTheAlert) {
  const Setting& setting = std::get<0>(GetParam());
  const int shard = std::get<1>(GetParam());
  ASSERT_GT(operations_, 100);
  for (long k = 1 + shard; k <= operations_; k += kShards) {
    for (const bool abort : {true, false}) {
      const int error = abort ? EIO : k % 2 ? ENOSPC : EFBIG;
      const Outcome out = runIn(dir() / "run", start_, setting.answer, k, error, abort);
      std::string what = "operation " + std::to_string(k) + " of " + std::to_string(operations_) +
                         (abort ? ", Abort" : ", Ignore") + ", " + platform::systemReason(error);
      if (out.failure)
        what += ": " + std::string(platform::io::opName(out.failure->op)) + " " + out.failure->path;
      SCOPED_TRACE(what);
      expectSound(out, abort);
      fs::remove_all(dir() / "run");
    }
  }
  // Nothing was written outside the run's folder.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir())) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"clean"});
}

INSTANTIATE_TEST_SUITE_P(
    Sweep, FaultSweepTest, ::testing::Combine(::testing::ValuesIn(kSettings), ::testing::Range(0, kShards)),
    [](const ::testing::TestParamInfo<std::tuple<Setting, int>>& info) {
      return std::string(std::get<0>(info.param).name) + "Shard" + std::to_string(std::get<1>(info.param));
    });

}  // namespace
