// The written mark of a file: given when the process makes the file anew,
// kept while everything written to it reached it, taken away by anything
// that may leave the file other than as written, kept by the file layer.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "platform/memory_screen.h"
#include "platform/runtime.h"
#include "tests/unit/test_support.h"

namespace platform {
namespace {

enum class Mark { Kept, Dropped, Renewed };

struct Case {
  const char* name;
  std::function<void(Tables&)> action;  // on t.dbf: N(6,0), three records
  Mark expected;
};

const std::vector<FieldSpec> kFields = {{"V1", "N", 6, 0}};

const Case kCases[] = {
    {"ReadAndClosed",
     [](Tables& t) {
       t.use("t");
       for (t.goTop(); !t.eof(); t.skip()) t.getNumber(1);
       t.close();
     },
     Mark::Kept},
    {"WrittenAndClosed",
     [](Tables& t) {
       t.use("t");
       t.replaceNumber(1, 12);
       t.appendBlank();
       t.close();
     },
     Mark::Kept},
    {"AWriteFails",
     [](Tables& t) {
       t.use("t");
       t.replaceNumber(1, 12);
       testsupport::faults().failAt(1, EIO, platform::io::Op::Write);
       t.close();
     },
     Mark::Dropped},
    {"AReadFails",
     [](Tables& t) {
       testsupport::faults().failAt(1, EIO, platform::io::Op::Read);
       t.use("t");
       for (t.goTop(); !t.eof(); t.skip()) t.getNumber(1);
       t.close();
     },
     Mark::Dropped},
    // Opened for writing by a handle that does not announce its writes as
    // what the run means the file to hold.
    {"ItIsOpenedToBeWrittenUnannounced",
     [](Tables&) { File::open("t.dbf", File::Mode::ReadWrite); }, Mark::Dropped},
    {"ItIsPutBackUnderItsNameByARename",
     [](Tables&) {
       ASSERT_EQ(renameFile("t.dbf", "u.dbf"), 0);
       ASSERT_EQ(renameFile("u.dbf", "t.dbf"), 0);
     },
     Mark::Renewed},
    {"AnAlertIsAnsweredWithIgnore",
     [](Tables& t) {
       t.use("t");
       t.replaceNumber(1, 1e7);  // too wide: the field is left blank
       t.close();
     },
     Mark::Dropped},
    // Cut to its first record of three, behind the runtime's back.
    {"ItsRecordsAreReadShort",
     [](Tables& t) {
       t.use("t");
       std::filesystem::resize_file("t.dbf", 65 + 7);
       for (t.goTop(); !t.eof(); t.skip()) t.getNumber(1);
       t.close();
     },
     Mark::Dropped},
    {"ItIsOpenedCutShort", [](Tables&) { std::filesystem::resize_file("t.dbf", 65 + 7); },
     Mark::Dropped},
    {"ItIsDeletedByName", [](Tables&) { deleteFile("t.dbf"); }, Mark::Dropped},
    {"ItIsDeletedByAPattern", [](Tables&) { deleteFile("t*.dbf"); }, Mark::Dropped},
    {"ItIsMadeAgain", [](Tables& t) { t.create("t", kFields); }, Mark::Renewed},
    {"MakingItAgainFails",
     [](Tables& t) {
       t.use("t");
       t.select(2);
       t.create("t", kFields);  // the table is open in area 1: the alert
     },
     Mark::Dropped},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WrittenMarkTest : public testsupport::ScratchDirTest,
                        public ::testing::WithParamInterface<Case> {};

TEST_P(WrittenMarkTest, MarkOfATableFile) {
  MemoryScreen screen;
  testsupport::RecordingAlert alerts;
  Runtime rt{screen, &alerts};
  Tables& t = rt.tables;
  ASSERT_TRUE(t.create("t", kFields));
  t.use("t");
  for (int r = 0; r < 3; ++r) t.appendBlank();
  t.closeAll();
  const std::uint64_t made = writtenMark("t.dbf");
  ASSERT_NE(made, 0u);
  EXPECT_EQ(writtenMark("./t.dbf"), made);
  EXPECT_EQ(writtenMark((dir() / "t.dbf").string()), made);

  GetParam().action(t);
  // Whatever was done, the table is read to its end once more.
  t.select(3);
  t.use("t");
  for (t.goTop(); !t.eof(); t.skip()) t.getNumber(1);
  t.closeAll();

  const std::uint64_t now = writtenMark("t.dbf");
  switch (GetParam().expected) {
    case Mark::Kept: EXPECT_EQ(now, made); break;
    case Mark::Dropped: EXPECT_EQ(now, 0u); break;
    case Mark::Renewed:
      EXPECT_NE(now, 0u);
      EXPECT_NE(now, made);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WrittenMarkTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

TEST(WrittenMark, OnlyAFileMadeAnewHasOne) {
  testsupport::ScratchDir scratch;
  EXPECT_EQ(writtenMark("plain.txt"), 0u);
  testsupport::writeFile("plain.txt", "made by someone else");
  EXPECT_EQ(writtenMark("plain.txt"), 0u);
  File::open("plain.txt", File::Mode::Append).write("x", 1);
  EXPECT_EQ(writtenMark("plain.txt"), 0u);
  File::open("made.txt", File::Mode::Create).write("x", 1);
  EXPECT_NE(writtenMark("made.txt"), 0u);
}

}  // namespace
}  // namespace platform
