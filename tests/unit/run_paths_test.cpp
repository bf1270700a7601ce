// What stands at a file name of the map folder decides nothing outside it.
// An output name held by a symlink (to a file elsewhere, or dangling) is
// replaced by a regular file of the run's own, the link's target keeping its
// bytes; an output name held by a directory brings the alert naming the file.
// Inputs are read through links a user made. A memory file that is a FIFO, a
// device or larger than a memory file can be is refused with the restore
// alert, and an address table that is a FIFO or a device with the table
// alert, without waiting and without reading them whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "tests/unit/run_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RecordingAlert;

const char* const kInputs[] = {"inv.dbf", "words.dbf", "vsave.mem"};

bool isInput(const std::string& name) {
  for (const char* input : kInputs)
    if (name == input) return true;
  return false;
}

// Ends the test binary rather than letting a run that waits for ever (an
// open() of a FIFO) hang the suite.
class Deadline {
 public:
  Deadline() { ::alarm(60); }
  ~Deadline() { ::alarm(0); }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;
};

class RunPathsTest : public testsupport::ScratchDirTest {
 protected:
  // The files of the current directory with their bytes, inputs left out
  // (words.dbf is rewritten in place by every run).
  static std::map<std::string, std::string> outputsHere() {
    std::map<std::string, std::string> outputs;
    for (const auto& entry : fs::directory_iterator(fs::current_path())) {
      const std::string name = entry.path().filename().string();
      if (!isInput(name)) outputs[name] = testsupport::readFile(entry.path());
    }
    return outputs;
  }

  // A run of the small map in a new folder `name` below the scratch
  // directory, which becomes the current one; `prepare` runs after the map
  // is made.
  static int runIn(const fs::path& folder, RecordingAlert& alerts,
                   const std::function<void()>& prepare = [] {}) {
    fs::create_directory(folder);
    fs::current_path(folder);
    testsupport::makeSmallMap();
    prepare();
    const Deadline deadline;
    return testsupport::runWhole(alerts);
  }

  // What a run in a folder where nothing stands in the way writes.
  std::map<std::string, std::string> cleanOutputs() {
    RecordingAlert alerts;
    EXPECT_EQ(runIn(dir() / "clean", alerts), 0);
    EXPECT_TRUE(alerts.errors.empty());
    std::map<std::string, std::string> outputs = outputsHere();
    fs::current_path(dir());
    return outputs;
  }

};

TEST_F(RunPathsTest, OutputsAtSymlinksAreMadeAnewAndTheTargetsKeepTheirBytes) {
  const auto clean = cleanOutputs();
  const std::vector<std::string> kept = {"coocc.dat",  "coocc.dbf",   "cosine.dat", "cosine.dbf",
                                         "matrix.dbf", "matrix.txt",  "matrix2.dbf",
                                         "matrix2.txt", "nr.idx",     "words.idx"};
  std::vector<std::string> made;
  for (const auto& [name, bytes] : clean) made.push_back(name);
  ASSERT_EQ(made, kept);
  std::vector<std::string> outputs = kept;
  outputs.push_back("temp.dbf");  // made and deleted by the run

  const fs::path outside = dir() / "outside";
  fs::create_directories(outside);
  int number = 0;
  for (const std::string& output : outputs) {
    for (const bool dangling : {false, true}) {
      SCOPED_TRACE(output + (dangling ? " as a dangling link" : " as a link to a file"));
      const fs::path target = outside / (std::to_string(++number) + "-" + output);
      const std::string targetBytes = "not the run's: " + target.filename().string();
      if (!dangling) testsupport::writeFile(target, targetBytes);
      RecordingAlert alerts;
      const int status = runIn(dir() / ("run" + std::to_string(number)), alerts,
                               [&] { fs::create_symlink(target, output); });
      EXPECT_EQ(status, 0);
      EXPECT_TRUE(alerts.errors.empty()) << alerts.errors[0].description;
      if (dangling) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
      } else {
        EXPECT_EQ(testsupport::readFile(target), targetBytes);
      }
      EXPECT_EQ(outputsHere(), clean);
      for (const std::string& name : kept) EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << name;
      fs::current_path(dir());
    }
  }
}

TEST_F(RunPathsTest, InputsAreReadThroughLinks) {
  const auto clean = cleanOutputs();
  const fs::path elsewhere = dir() / "elsewhere";
  RecordingAlert alerts;
  const int status = runIn(dir() / "linked", alerts, [&] {
    fs::create_directory(elsewhere);
    for (const char* input : kInputs) {
      fs::rename(input, elsewhere / input);
      fs::create_symlink(elsewhere / input, input);
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(alerts.errors.empty());
  EXPECT_EQ(outputsHere(), clean);
  for (const char* input : kInputs) EXPECT_TRUE(fs::is_symlink(input)) << input;
}

TEST_F(RunPathsTest, ADirectoryAtAnOutputNameBringsTheAlertNamingIt) {
  struct Case {
    const char* name;
    int code;
    const char* text;
  };
  const Case cases[] = {
      {"words.idx", platform::err::kCreate, "create error;words.idx: is a directory"},
      {"nr.idx", platform::err::kCreate, "create error;nr.idx: is a directory"},
      {"matrix2.txt", platform::err::kOpen, "file 'matrix2.txt';is a directory"},
      {"matrix2.dbf", platform::err::kCreate, "create error;matrix2.dbf: is a directory"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingAlert alerts;
    alerts.abort = true;
    const int status = runIn(dir() / ("run" + std::to_string(++number)), alerts,
                             [&] { fs::create_directory(c.name); });
    EXPECT_EQ(status, 2);
    ASSERT_EQ(alerts.errors.size(), 1u);
    EXPECT_EQ(alerts.errors[0].code, c.code);
    EXPECT_EQ(alerts.errors[0].description, c.text);
    EXPECT_TRUE(fs::is_directory(c.name));
    fs::current_path(dir());
  }
}

// Inputs that are no files to read whole. Each is refused at once with its
// alert; Abort ends the run there.
TEST_F(RunPathsTest, InputsThatAreNoRegularFilesOrTooLargeAreRefused) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    int code;
    const char* text;  // nullptr: any text
  };
  const Case cases[] = {
      {"vsave.mem a FIFO", [] { fs::remove("vsave.mem"); ASSERT_EQ(::mkfifo("vsave.mem", 0644), 0); },
       platform::err::kRestore, "RESTORE failed;'vsave.mem' is not a regular file"},
      {"vsave.mem a link to /dev/zero",
       [] { fs::remove("vsave.mem"); fs::create_symlink("/dev/zero", "vsave.mem"); },
       platform::err::kRestore, "RESTORE failed;'vsave.mem' is not a regular file"},
      {"vsave.mem a sparse file of 4 GiB",
       [] { ASSERT_EQ(::truncate("vsave.mem", std::int64_t{4} << 30), 0); },
       platform::err::kRestore, "RESTORE failed;'vsave.mem' is larger than a memory file can be"},
      {"vsave.mem one byte past the largest memory file",
       [] { ASSERT_EQ(::truncate("vsave.mem", 1024 * (32 + 65535) + 2), 0); },
       platform::err::kRestore, "RESTORE failed;'vsave.mem' is larger than a memory file can be"},
      {"inv.dbf a FIFO", [] { fs::remove("inv.dbf"); ASSERT_EQ(::mkfifo("inv.dbf", 0644), 0); },
       platform::err::kVersion, "inv.dbf:;not a regular file, not a table"},
      {"inv.dbf a link to /dev/zero",
       [] { fs::remove("inv.dbf"); fs::create_symlink("/dev/zero", "inv.dbf"); },
       platform::err::kVersion, "inv.dbf:;not a regular file, not a table"},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingAlert alerts;
    alerts.abort = true;
    EXPECT_EQ(runIn(dir() / ("run" + std::to_string(++number)), alerts, c.prepare), 2);
    ASSERT_EQ(alerts.errors.size(), 1u);
    EXPECT_EQ(alerts.errors[0].code, c.code);
    if (c.text) {
      EXPECT_EQ(alerts.errors[0].description, c.text);
    }
    fs::current_path(dir());
  }
}

// A table needs no more than its header and its records: bytes beyond them,
// even 4 GiB of them, are never read, and the run gives what it gives
// without them.
TEST_F(RunPathsTest, AnAddressTableWithAHugeTailIsReadNoFurtherThanItsRecords) {
  const auto clean = cleanOutputs();
  RecordingAlert alerts;
  EXPECT_EQ(runIn(dir() / "tail", alerts,
                  [] { ASSERT_EQ(::truncate("inv.dbf", std::int64_t{4} << 30), 0); }),
            0);
  EXPECT_TRUE(alerts.errors.empty());
  EXPECT_EQ(outputsHere(), clean);
}

}  // namespace
