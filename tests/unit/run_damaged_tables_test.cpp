// Damaged map tables in a whole run: a table cut short (as `truncate -s -30`
// leaves it) or one whose record length leaves it fewer records than its
// header counts brings the damaged-table alert naming the file. Abort ends
// the run there with status 2; after Ignore the run goes on with what the
// file holds, and makes the very files of a sound map that holds just that.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/unit/run_support.h"
#include "tests/unit/table_fixture.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RecordingAlert;

// Every file of the current directory but `skip`, with its bytes.
std::map<std::string, std::string> filesBut(const std::string& skip) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(fs::current_path()))
    if (entry.path().filename() != skip)
      files[entry.path().filename().string()] = testsupport::readFile(entry.path());
  return files;
}

struct Case {
  const char* name;
  const char* table;
  std::function<void(std::string&)> damage;
  std::string alert;
};

class RunDamagedTablesTest : public testsupport::ScratchDirTest {
 protected:
  // The small map in a new subdirectory, which becomes the current one,
  // with one table's bytes changed.
  void makeMapIn(const std::string& name, const char* table,
                 const std::function<void(std::string&)>& change) {
    fs::create_directory(dir() / name);
    fs::current_path(dir() / name);
    testsupport::makeSmallMap();
    std::string bytes = readFile(table);
    change(bytes);
    writeFile(table, bytes);
  }
};

const std::vector<Case> kCases = {
    {"address table cut short", "inv.dbf",
     [](std::string& b) { b.resize(b.size() - 30); },
     "inv.dbf:;damaged table: the header counts 9 records, the file holds 8"},
    {"place table with a record length of 65535", "words.dbf",
     [](std::string& b) { platform::testing::putLE(b, 10, 65535, 2); },
     "words.dbf:;damaged table: the header counts 4 records, the file holds 0"},
};

TEST_F(RunDamagedTablesTest, AbortEndsAtTheAlert) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    makeMapIn(std::string("abort ") + c.table, c.table, c.damage);
    RecordingAlert alerts;
    alerts.abort = true;
    EXPECT_EQ(testsupport::runWhole(alerts), 2);
    ASSERT_EQ(alerts.codes(), std::vector<int>{platform::err::kVersion});
    EXPECT_EQ(alerts.errors[0].description, c.alert);
  }
}

TEST_F(RunDamagedTablesTest, IgnoreGoesOnWithWhatTheFileHolds) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    makeMapIn(std::string("ignore ") + c.table, c.table, c.damage);
    RecordingAlert alerts;
    testsupport::runWhole(alerts);
    ASSERT_FALSE(alerts.errors.empty());
    EXPECT_EQ(alerts.errors[0].description, c.alert);
  }

  // The address table cut short runs as a sound one of its whole records.
  const std::map<std::string, std::string> cut = [&] {
    fs::current_path(dir() / "ignore inv.dbf");
    return filesBut("inv.dbf");
  }();
  makeMapIn("sound", "inv.dbf", [](std::string& b) {
    const std::size_t recordLength =
        static_cast<unsigned char>(b[10]) | static_cast<unsigned char>(b[11]) << 8;
    b.resize(b.size() - recordLength);
    platform::testing::putLE(b, 4, 8, 4);
  });
  RecordingAlert alerts;
  EXPECT_EQ(testsupport::runWhole(alerts), 0);
  EXPECT_TRUE(alerts.errors.empty());
  const std::map<std::string, std::string> sound = filesBut("inv.dbf");
  EXPECT_EQ(cut.size(), 12u);  // words.dbf, vsave.mem and the ten files of a run
  EXPECT_TRUE(cut == sound);
}

}  // namespace
