#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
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

// The copy between two files at any offsets: by the kernel, or through
// memory where the kernel cannot copy between the two (EXDEV); a failed
// copy is reported with the system's error.
TEST(FileCopyTest, CopiesBytesAtOffsetsEitherWayAndReportsAFailure) {
  testsupport::ScratchDir dir;
  std::string bytes(10000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
  testsupport::writeFile("source.bin", bytes);
  struct Case {
    int copyError;  // of the kernel's copy; 0: none
    bool copied;
  };
  for (const Case c : {Case{0, true}, Case{EXDEV, true}, Case{EIO, false}, Case{ENOSPC, false}}) {
    SCOPED_TRACE(c.copyError);
    testsupport::writeFile("target.bin", "head");
    File source = File::open("source.bin", File::Mode::Read);
    File target = File::open("target.bin", File::Mode::Extend);
    testsupport::faults().failAt(c.copyError ? 1 : 0, c.copyError, platform::io::Op::Copy);
    EXPECT_EQ(target.copyFrom(source, 10, 4, 9990), c.copied);
    if (!c.copied) {
      EXPECT_EQ(target.lastErrno(), c.copyError);
    }
    testsupport::faults().reset();
    EXPECT_EQ(testsupport::readFile("target.bin"), "head" + (c.copied ? bytes.substr(10) : ""));
  }
}

}  // namespace
}  // namespace platform
