// Opening files by what stands at the name: a symlink, a FIFO, a directory.
// Outputs are made anew and never written through a link; inputs are read
// through links, and a FIFO opens at once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "tests/unit/test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class FileOpenTest : public testsupport::ScratchDirTest {
 protected:
  void SetUp() override {
    forgetMadeOutputs();
    fs::create_directory("elsewhere");
    writeFile("elsewhere/target", "kept");
  }
  // True when the file in the other folder still holds its bytes.
  static bool targetKept() { return readFile("elsewhere/target") == "kept"; }
};

TEST_F(FileOpenTest, WhatStandsAtANameDecidesHowItOpens) {
  struct Case {
    const char* what;
    File::Mode mode;
    void (*prepare)();
    bool opens;
    int error;  // when it does not open
  };
  auto link = [] { fs::create_symlink(fs::absolute("elsewhere/target"), "name"); };
  auto fifo = [] { ASSERT_EQ(::mkfifo("name", 0644), 0); };
  const Case cases[] = {
      {"a link read", File::Mode::Read, link, true, 0},
      {"a link opened to be written", File::Mode::ReadWrite, link, true, 0},
      {"a link appended to", File::Mode::Append, link, false, ELOOP},
      {"a link made anew", File::Mode::Create, link, true, 0},
      {"a FIFO read", File::Mode::Read, fifo, true, 0},
      {"a FIFO appended to", File::Mode::Append, fifo, false, EINVAL},
      {"a FIFO made anew", File::Mode::Create, fifo, true, 0},
      {"a directory made anew", File::Mode::Create, [] { fs::create_directory("name"); }, false,
       EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    File file = File::open("name", c.mode);
    EXPECT_EQ(file.isOpen(), c.opens);
    if (!c.opens) {
      EXPECT_EQ(file.lastErrno(), c.error);
    }
    if (c.mode == File::Mode::Create && c.opens) {
      EXPECT_TRUE(file.write("new", 3));
      EXPECT_TRUE(isPlainFile("name"));
      EXPECT_EQ(readFile("name"), "new");
    }
    file.close();
    EXPECT_TRUE(targetKept());
    fs::remove_all("name");
    forgetMadeOutputs();
  }
}

// A name that the run made is not followed when it is opened again: a link
// put in its place mid-run reaches nothing outside.
TEST_F(FileOpenTest, ANameMadeByTheRunIsNotFollowedLater) {
  ASSERT_TRUE(File::open("made", File::Mode::Create).isOpen());
  fs::remove("made");
  fs::create_symlink(fs::absolute("elsewhere/target"), "made");
  File again = File::open("made", File::Mode::ReadWrite);
  EXPECT_FALSE(again.isOpen());
  EXPECT_EQ(again.lastErrno(), ELOOP);
  // The next run starts afresh: the name may be an input of its own now.
  forgetMadeOutputs();
  EXPECT_TRUE(File::open("made", File::Mode::ReadWrite).isOpen());
  EXPECT_TRUE(targetKept());
}

}  // namespace
}  // namespace platform
