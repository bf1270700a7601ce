#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/files.h"
#include "tests/unit/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

std::set<std::string> filesHere() {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) names.insert(entry.path().filename().string());
  return names;
}

void make(std::initializer_list<const char*> names) {
  for (const char* name : names) std::ofstream(name) << "x";
}

TEST(DeleteFileTest, PatternsDeleteEveryMatchingFileOfTheDirectory) {
  struct Case {
    const char* pattern;
    std::set<std::string> left;
  };
  const std::initializer_list<const char*> files = {
      "temp.dbf", "temp12.dbf", "temp.dbt", "xtemp.dbf", "wftem1.tmp", "wftemx.dbf",
      "wftem",    "temp1.dbf",  "temp2.dbf", "temp3.dbf", "a[b",       "words.dbf"};
  const Case cases[] = {
      {"temp*.dbf", {"temp.dbt", "xtemp.dbf", "wftem1.tmp", "wftemx.dbf", "wftem", "a[b", "words.dbf"}},
      {"wftem*.*", {"temp.dbf", "temp12.dbf", "temp.dbt", "xtemp.dbf", "wftem", "temp1.dbf",
                    "temp2.dbf", "temp3.dbf", "a[b", "words.dbf"}},
      {"temp?.dbf", {"temp.dbf", "temp12.dbf", "temp.dbt", "xtemp.dbf", "wftem1.tmp",
                     "wftemx.dbf", "wftem", "a[b", "words.dbf"}},
      {"temp[13].dbf", {"temp.dbf", "temp12.dbf", "temp.dbt", "xtemp.dbf", "wftem1.tmp",
                        "wftemx.dbf", "wftem", "temp2.dbf", "a[b", "words.dbf"}},
      {"temp[!1-2].dbf", {"temp.dbf", "temp12.dbf", "temp.dbt", "xtemp.dbf", "wftem1.tmp",
                          "wftemx.dbf", "wftem", "temp1.dbf", "temp2.dbf", "a[b", "words.dbf"}},
      // A "[" that opens no set stands for itself.
      {"a[b", {"temp.dbf", "temp12.dbf", "temp.dbt", "xtemp.dbf", "wftem1.tmp", "wftemx.dbf",
               "wftem", "temp1.dbf", "temp2.dbf", "temp3.dbf", "words.dbf"}},
  };
  for (const auto& c : cases) {
    testsupport::ScratchDir dir;
    make(files);
    deleteFile(c.pattern);
    EXPECT_EQ(filesHere(), c.left) << c.pattern;
  }
}

TEST(DeleteFileTest, PlainNamesDeleteOneFile) {
  testsupport::ScratchDir dir;
  make({"matrix.txt", "matrix.dbf"});
  deleteFile("matrix.txt");
  EXPECT_EQ(filesHere(), (std::set<std::string>{"matrix.dbf"}));
}

TEST(DeleteFileTest, NothingToDeleteIsSilent) {
  testsupport::ScratchDir dir;
  make({"words.dbf"});
  fs::create_directory("temp9.dbf");
  deleteFile("coocc.dat");
  deleteFile("temp*.dbf");  // matches only a directory, which stays
  deleteFile("zz*.*");
  deleteFile("");
  EXPECT_EQ(filesHere(), (std::set<std::string>{"words.dbf", "temp9.dbf"}));
}

// Files lose their name at once, whether deleted or made anew, and their
// blocks are freed elsewhere (large and small ones alike); a symbolic link is
// deleted, never what it points to; a file of two names keeps its bytes under
// the other name.
TEST(DeleteFileTest, LargeFilesGoByNameAndLinksAreNotFollowed) {
  for (const std::size_t size : {std::size_t{3} << 20, std::size_t{700}}) {
    SCOPED_TRACE(size);
    testsupport::ScratchDir dir;
    const std::string large(size, 'x');
    fs::create_directory("elsewhere");
    for (const char* name : {"matrix.dbf", "matrix.txt", "matrix2.txt", "coocc.dbf",
                             "twice.txt", "elsewhere/kept.txt"})
      testsupport::writeFile(name, large);
    fs::create_symlink("elsewhere/kept.txt", "cosine.dbf");
    fs::create_hard_link("twice.txt", "elsewhere/twice.txt");

    deleteFile("matrix.dbf");
    deleteFile("co*.dbf");
    EXPECT_TRUE(removeFile("matrix.txt"));
    EXPECT_FALSE(removeFile("matrix.txt"));
    EXPECT_TRUE(File::open("matrix2.txt", File::Mode::Create).isOpen());
    EXPECT_TRUE(File::open("twice.txt", File::Mode::Create).isOpen());

    EXPECT_EQ(filesHere(), (std::set<std::string>{"elsewhere", "matrix2.txt", "twice.txt"}));
    EXPECT_EQ(testsupport::readFile("matrix2.txt"), "");
    EXPECT_EQ(testsupport::readFile("twice.txt"), "");
    // A second name elsewhere keeps the old bytes: the new file is one of its own.
    EXPECT_TRUE(testsupport::readFile("elsewhere/twice.txt") == large);
    EXPECT_TRUE(testsupport::readFile("elsewhere/kept.txt") == large);
  }
}

// The kernel copy between two files at any offsets; each block counts as a
// write, and a failed one leaves the blocks before it in place.
TEST(FileCopyTest, CopiesBytesAtOffsetsAndStopsAtTheFailedBlock) {
  testsupport::ScratchDir dir;
  std::string bytes(10000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  testsupport::writeFile("source.bin", bytes);
  struct Case {
    long failing;  // 0: none
    std::int64_t copied;
  };
  for (const Case c : {Case{0, 9990}, Case{1, 0}, Case{3, 8192}}) {
    SCOPED_TRACE(c.failing);
    testsupport::writeFile("target.bin", "head");
    File source = File::open("source.bin", File::Mode::Read);
    File target = File::open("target.bin", File::Mode::Extend);
    faults::reset();
    faults::failWrite(c.failing, ENOSPC);
    EXPECT_EQ(target.copyFrom(source, 10, 4, 9990, 4096), c.failing == 0);
    EXPECT_EQ(faults::writesSeen(), c.failing == 0 ? 3 : c.failing);
    if (c.failing) {
      EXPECT_EQ(target.lastErrno(), ENOSPC);
    }
    faults::reset();
    EXPECT_EQ(testsupport::readFile("target.bin"), "head" + bytes.substr(10, c.copied));
  }
}

}  // namespace
}  // namespace platform
