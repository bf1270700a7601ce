/*
 * Tests how files left by a killed run are recognised and removed. isTemporaryName should accept a
 * name only in the form program.pid.file, where pid is all digits and file is one of the module's
 * temporaryFiles. temporaryName builds that form with the current process id. removeLeftovers
 * should delete matching regular files in the current folder and leave every other entry there.
 */
#include "platform/io/leftovers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "netbuild/netbuild.h"
#include "tests/unit/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string>& aheadFiles() {
  // Copied once on the first call and shared by every test in this file.
  static const std::vector<std::string> files = netbuild::module().temporaryFiles;
  return files;
}

struct NameCase {
  const char* name;
  // Whether a file of this name is expected to count as a leftover.
  bool goes;
};

// The names that a run takes for a killed run's files, and the names of a
// user's that merely look like them.
const NameCase kNames[] = {
    {"trellmap.12345.matrix.txt", true},
    {"trellmap.7.matrix2.dbf", true},
    {"trellmap.4194304.matrix.txt", true},
    {"trellmap.12345", false},  // the spool file's form, no file of a made-ahead
    {"trellmap.notes.matrix.txt", false},
    {"trellmap.12a.matrix.txt", false},
    {"trellmap.-12.matrix.txt", false},
    {"trellmap..matrix.txt", false},
    {"trellmap.123.other", false},
    {"trellmap.123.matrix.dbf", false},
    {"trellmap.123.matrix.txt.bak", false},
    {"trellmap.123.xmatrix.txt", false},
    {"trellmap.123matrix.txt", false},
    {"trellmap.123.", false},
    {"xtrellmap.123.matrix.txt", false},
    {"trellmapx.123.matrix.txt", false},
    {"Trellmap.123.matrix.txt", false},
    {"matrix.txt", false},
    {"trellmap", false},
    {"", false},
};

TEST(LeftoversTest, OnlyTheProgramsOwnTemporaryNamesAreTaken) {
  for (const NameCase& c : kNames)
    EXPECT_EQ(isTemporaryName(c.name, netbuild::kProgramName, aheadFiles()), c.goes) << c.name;
}

TEST(LeftoversTest, TheNamesARunWritesAheadAreTakenForLeftovers) {
  // Round trip: every name that temporaryName builds for a made-ahead file must be recognised
  // again.
  for (const std::string& file : aheadFiles())
    EXPECT_TRUE(isTemporaryName(temporaryName(netbuild::kProgramName, file),
                                netbuild::kProgramName, aheadFiles()))
        << file;
  EXPECT_EQ(temporaryName("trellmap", "matrix.txt"),
            "trellmap." + std::to_string(::getpid()) + ".matrix.txt");
}

TEST(LeftoversTest, RemovesTheLeftoverFilesOfTheFolderAndNothingElse) {
  testsupport::ScratchDir dir;
  std::set<std::string> stay;
  for (const NameCase& c : kNames) {
    // The empty name is skipped because no file can be created under it.
    if (*c.name == '\0') continue;
    testsupport::writeFile(c.name, "x");
    if (!c.goes) stay.insert(c.name);
  }
  // Only regular files go: a folder or a link of that name is the user's.
  fs::create_directory("trellmap.1.matrix.txt");
  fs::create_symlink("words.dbf", "trellmap.2.matrix2.dbf");
  // The folder and the symlink match the leftover form by name but are expected to survive.
  stay.insert({"trellmap.1.matrix.txt", "trellmap.2.matrix2.dbf"});

  removeLeftovers(netbuild::kProgramName, aheadFiles());

  std::set<std::string> left;
  // Collects every entry left in the scratch folder, so any wrongly removed or extra file makes
  // the sets differ.
  for (const auto& entry : fs::directory_iterator("."))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, stay);
}

}  // namespace
}  // namespace platform
