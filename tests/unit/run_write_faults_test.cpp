// A write that fails anywhere in a run (disk full, I/O error) reaches the
// user through the error alert with the file's name, whatever file it was:
// the tables and their caches, the index files, the text channels, the
// fixed-width text copy, the file append. After Abort the process ends with
// status 2; after Ignore the run goes on to its end, and the file whose write
// failed is not left as if nothing had happened.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <string>

#include "platform/files.h"
#include "tests/unit/run_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RecordingAlert;
using testsupport::ScratchDirTest;

// Every file of a directory with its bytes.
std::map<std::string, std::string> filesOf(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] = testsupport::readFile(entry.path());
  return files;
}

class RunWriteFaultsTest : public ScratchDirTest {
 protected:
  // Makes the map in a new subdirectory and makes that the current one.
  fs::path freshRun(const std::string& name) {
    const fs::path run = dir() / name;
    fs::create_directory(run);
    fs::current_path(run);
    testsupport::makeSmallMap();
    return run;
  }

  void SetUp() override {
    const fs::path clean = freshRun("clean");
    RecordingAlert alerts;
    platform::faults::reset();
    ASSERT_EQ(testsupport::runWhole(alerts), 0);
    writes = platform::faults::writesSeen();
    fs::current_path(dir());
    ASSERT_TRUE(alerts.errors.empty()) << alerts.errors[0].description;
    cleanFiles = filesOf(clean);
    ASSERT_TRUE(cleanFiles.count("cosine.dat"));
  }

  long writes = 0;
  std::map<std::string, std::string> cleanFiles;
};

TEST_F(RunWriteFaultsTest, EveryFailedWriteIsReportedWithItsFileAndIgnoreRunsOn) {
  ASSERT_GT(writes, 20);
  std::map<std::string, int> failedFiles;
  for (long n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    const fs::path run = freshRun("ignore" + std::to_string(n));
    RecordingAlert alerts;
    platform::faults::failWrite(n, n % 2 ? ENOSPC : EIO);
    const int status = testsupport::runWhole(alerts);
    const std::string failed = fs::path(platform::faults::failedPath()).filename().string();
    platform::faults::reset();
    fs::current_path(dir());

    ASSERT_FALSE(failed.empty());
    ++failedFiles[failed];
    EXPECT_EQ(status, 0);
    EXPECT_EQ(testsupport::brokenTables(run), std::vector<std::string>{});
    const auto files = filesOf(run);
    // The failure shows on disk: the file is gone or not as a clean run
    // leaves it (files that the run deletes at its end are not compared).
    if (cleanFiles.count(failed)) {
      const bool asClean = files.count(failed) && files.at(failed) == cleanFiles.at(failed);
      EXPECT_FALSE(asClean) << failed;
    }
    ASSERT_FALSE(alerts.errors.empty()) << failed;
    // The first alert is the failed write, naming its file.
    EXPECT_EQ(alerts.errors[0].code, platform::err::kWrite) << alerts.errors[0].description;
    EXPECT_NE(alerts.errors[0].description.find(failed), std::string::npos)
        << failed << ": " << alerts.errors[0].description;
  }
  // Every kind of file the run writes met a failure.
  for (const char* file : {"words.dbf", "temp.dbf", "words.idx", "nr.idx", "matrix.dbf",
                           "matrix2.txt", "matrix.txt", "coocc.dbf", "cosine.dbf",
                           "matrix2.dbf", "coocc.dat", "cosine.dat"})
    EXPECT_TRUE(failedFiles.count(file)) << file;
}

TEST_F(RunWriteFaultsTest, AbortAtAFailedWriteEndsWithStatusTwoAndTheOneAlert) {
  for (long n = 1; n <= writes; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    const fs::path run = freshRun("abort" + std::to_string(n));
    RecordingAlert alerts;
    alerts.abort = true;
    platform::faults::failWrite(n, ENOSPC);
    const int status = testsupport::runWhole(alerts);
    const std::string failed = fs::path(platform::faults::failedPath()).filename().string();
    platform::faults::reset();
    fs::current_path(dir());

    EXPECT_EQ(testsupport::brokenTables(run), std::vector<std::string>{});
    EXPECT_EQ(status, 2);
    ASSERT_EQ(alerts.errors.size(), 1u);
    EXPECT_EQ(alerts.errors[0].code, platform::err::kWrite);
    EXPECT_NE(alerts.errors[0].description.find(failed), std::string::npos)
        << failed << ": " << alerts.errors[0].description;
  }
}

}  // namespace
