/*
 * Tests copyToText, which writes each record of the table in use as one text line of its fields at
 * their full widths, ended by CR LF. Numeric fields are written by formatting their value, so
 * stored bytes in other forms are normalised, while character, date and logical fields come out as
 * stored, a blank logical as F. Other tests cover where the table is left afterwards, that console
 * and printer output stay untouched, the alerts for a missing table, a target that cannot be
 * opened and a failed write, and the optional NumberRows that stand in for reading the table only
 * when they match it. Every test runs in its own scratch directory with a Runtime on a
 * MemoryScreen and a RecordingAlert that answers Ignore.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "platform/channels.h"
#include "platform/memory_screen.h"
#include "platform/numbers.h"
#include "platform/runtime.h"
#include "tests/unit/test_support.h"

namespace platform {
namespace {

using testsupport::patchRecord;
using testsupport::RecordingAlert;
using testsupport::ScratchDirTest;

// Every copied line ends in carriage return and line feed.
const std::string kCrLf = "\r\n";

// Builds a Date value straight from a Julian day number, without the table layer; SetUp uses it to
// pin the date display form.
Value date(std::int64_t julianDay) {
  Value v;
  v.kind = Kind::Date;
  v.julianDay = julianDay;
  return v;
}

class TextCopyTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // Stops each test early unless a date displays as month/day/two-digit year.
    ASSERT_EQ(displayForm(date(kJan31st2024)), "01/31/24");
  }

  // Builds, fills and copies one table of many numeric fields; `tight` adds an N(2,2) field that
  // no value fits.
  void expectLongLines(bool tight);

  static constexpr std::int64_t kJan31st2024 = 2460341;
  MemoryScreen screen;
  RecordingAlert handler;
  // Built from screen and handler, so those two must stay declared above it: members are
  // initialised in declaration order.
  Runtime rt{screen, &handler};
};

TEST_F(TextCopyTest, EveryFieldKindAtItsFullWidth) {
  Tables& t = rt.tables;
  ASSERT_TRUE(t.create("mixed.dbf", {{"NAME", "C", 5, 0},
                                     {"AMOUNT", "N", 8, 2},
                                     {"DAY", "D", 8, 0},
                                     {"OK", "L", 1, 0},
                                     {"COUNT", "N", 6, 0}}));
  t.use("mixed");
  t.appendBlank();
  t.replace("name", Value::character("ab"));
  // The field is N(8,2), so the copy rounds the value to two decimals: "    3.14".
  t.replace("amount", Value::numeric(Number{3.14159, 5, 0}));
  // The table layer keeps date and logical fields as their stored text.
  t.replace("day", Value::character("20240131"));
  t.replace("ok", Value::character("T"));
  t.replace("count", Value::numeric(Number{-42, 0, 0}));
  // A record left blank copies as 0 and 0.00 for the numeric fields, blanks for the character and
  // date fields and F for the logical one.
  t.appendBlank();  // every field blank
  t.appendBlank();
  t.replace("name", Value::character("x y z"));
  t.replace("ok", Value::character("F"));
  t.replace("count", Value::numeric(Number{999999, 0, 0}));

  // A name without an extension gets .txt: this writes mixed.txt.
  copyToText(t, rt.channels, rt.alert, "mixed");

  EXPECT_EQ(readFile("mixed.txt"), "ab       3.1420240131T   -42" + kCrLf +
                                       "         0.00        F     0" + kCrLf +
                                       "x y z    0.00        F999999" + kCrLf);
  // The copy leaves the table at its end: eof, with the record number one past the last of the
  // three records.
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.recno(), 4u);
  EXPECT_TRUE(handler.errors.empty());
}

// Stored bytes that are not what formatting the value gives are never copied
// as they stand.
TEST_F(TextCopyTest, NumbersAreWrittenAsTheirValuesNotTheirStoredBytes) {
  Tables& t = rt.tables;
  ASSERT_TRUE(t.create("cells.dbf", {{"A", "N", 6, 0}, {"B", "N", 4, 1}, {"C", "N", 1, 0}}));
  t.use("cells");
  struct Case {
    const char* stored[3];  // A, B, C
    const char* text[3];
  };
  const Case cases[] = {
      {{"     7", "1.25", "3"}, {"     7", " 1.3", "3"}},
      {{"  0005", "9999", "0"}, {"     5", "****", "0"}},
      {{"    -0", "-0.0", " "}, {"     0", " 0.0", "0"}},
      {{"123456", " 1.5", "-"}, {"123456", " 1.5", "0"}},
      {{"      ", "    ", "9"}, {"     0", " 0.0", "9"}},
      {{"    5 ", "12.3", "0"}, {"     5", "12.3", "0"}},
      {{" 12 34", " .51", "1"}, {"    12", " 0.5", "1"}},
      {{"   -42", "99.9", "a"}, {"   -42", "99.9", "0"}},
      {{"0     ", "  .5", "5"}, {"     0", " 0.5", "5"}},
  };
  // The records are appended blank and the file is closed, so the patches below go into a finished
  // file and the table, opened again, reads them.
  for (std::size_t i = 0; i < std::size(cases); ++i) t.appendBlank();
  t.closeAll();
  std::string expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    // Record layout: deletion flag, A at 1..6, B at 7..10, C at 11.
    patchRecord("cells.dbf", static_cast<int>(i) + 1, 1,
                std::string(c.stored[0]) + c.stored[1] + c.stored[2]);
    // The worked cases: B is N(4,1), so "1.25" rounds to " 1.3", " .51" to " 0.5", 9999 does not
    // fit and gives "****", and "-0.0" loses its sign; A parses " 12 34" only up to the inner
    // blank, giving 12; any C byte that is not a digit gives "0".
    expected += std::string(c.text[0]) + c.text[1] + c.text[2] + kCrLf;
  }
  t.use("cells");

  copyToText(t, rt.channels, rt.alert, "cells.txt");

  // A name that already ends in .txt is used as it stands.
  EXPECT_EQ(readFile("cells.txt"), expected);
}

TEST_F(TextCopyTest, WithoutATableNothingIsMade) {
  copyToText(rt.tables, rt.channels, rt.alert, "matrix2.txt");
  ASSERT_EQ(handler.errors.size(), 1u);
  // The only alert; the empty directory below shows that no target file was created.
  EXPECT_EQ(handler.errors[0].code, err::kNoTable);
  EXPECT_EQ(handler.errors[0].description, "COPY SDF/DELIMITED:;area has no database in use");
  EXPECT_TRUE(filesHere().empty());
}

TEST_F(TextCopyTest, ConsoleAndPrinterChannelAreRestoredAndSeeNothing) {
  Tables& t = rt.tables;
  ASSERT_TRUE(t.create("one.dbf", {{"V1", "N", 6, 0}}));
  t.use("one");
  t.appendBlank();
  // The printer is directed to a file, listing.prn, so that anything the copy printed would show
  // there.
  rt.channels.setPrinter("listing");
  rt.channels.setPrinterOn(true);
  const std::string before = screen.dump();

  copyToText(t, rt.channels, rt.alert, "one.txt");

  EXPECT_TRUE(rt.channels.consoleOn());
  EXPECT_TRUE(rt.channels.printerOn());
  // Console and printer are both on again and saw nothing: the copy's lines reach only the target
  // file.
  EXPECT_EQ(readFile("listing.prn"), "");
  EXPECT_EQ(screen.dump(), before);
  EXPECT_EQ(readFile("one.txt"), "     0" + kCrLf);
}

TEST_F(TextCopyTest, FailedWriteIsReportedAndTheTableEndsAtItsEnd) {
  Tables& t = rt.tables;
  ASSERT_TRUE(t.create("one.dbf", {{"V1", "N", 6, 0}}));
  t.use("one");
  t.appendBlank();
  t.appendBlank();
  t.goTop();
  // The first write of the run fails with EIO.
  testsupport::faults().failAt(1, EIO, platform::io::Op::Write);
  copyToText(t, rt.channels, rt.alert, "one.txt");
  ASSERT_EQ(handler.errors.size(), 1u);
  EXPECT_EQ(handler.errors[0].code, err::kWrite);
  EXPECT_EQ(handler.errors[0].description, "file 'one.txt';input/output error");
  EXPECT_TRUE(t.eof());
  // Even after the failure the table is left at its end: two records, so record number 3.
  EXPECT_EQ(t.recno(), 3u);
}

// An output of several blocks (the blocks are written while the next one is
// made): whole and in order; a block whose write fails is reported once,
// nothing after it is written, and what is on disk is the copy's beginning.
// The same from the table and from its records as the caller knows them
// (the non-zero cells of each record; values of six digits fill a cell).
TEST_F(TextCopyTest, OutputOfManyBlocks) {
  Tables& t = rt.tables;
  // 100 six-character fields plus CR LF make 602 bytes a line; 12000 lines make 7,224,000 bytes.
  constexpr int kFields = 100, kRecords = 12000;  // lines of 602 bytes: 7.2 MB
  std::vector<FieldSpec> specs;
  for (int f = 1; f <= kFields; ++f) specs.push_back({"V" + std::to_string(f), "N", 6, 0});
  ASSERT_TRUE(t.create("big.dbf", specs));
  t.use("big");
  std::string expected;
  // rowStart[r - 1] up to rowStart[r] bounds the cells of record r in cellField and cellValue;
  // only non-zero cells are listed.
  std::vector<std::uint32_t> rowStart = {0};
  std::vector<std::uint16_t> cellField;
  std::vector<double> cellValue;
  for (int r = 1; r <= kRecords; ++r) {
    ASSERT_TRUE(t.appendBlank());
    for (int f = 1; f <= kFields; ++f) {
      // A cell is non-zero when (r * 31 + f * 7) is a multiple of 13; field 5 then holds 100000
      // times the last digit of r, a six-digit value unless that digit is 0.
      const int value = (r * 31 + f * 7) % 13 == 0 ? (f == 5 ? 100000 * (r % 10) : r) : 0;
      if (value != 0 || f % 2 == 0) t.replaceNumber(f, value);  // others stay blank: "     0"
      if (value != 0) {
        cellField.push_back(static_cast<std::uint16_t>(f));
        cellValue.push_back(value);
      }
      std::string text(6, ' ');
      // The expected line uses the same formatter on the value, so a blank odd field and a written
      // zero both give "     0".
      formatFixed(value, 6, 0, text.data());
      expected += text;
    }
    expected += kCrLf;
    rowStart.push_back(static_cast<std::uint32_t>(cellField.size()));
  }
  t.closeAll();
  const NumberRows rows{rowStart, cellField, cellValue};

  // Each way of getting the numbers (nullptr: the table is read; &rows: the known records) is
  // tried without a fault and with the first, second or fourth write failing.
  for (const bool known : {false, true})
  for (const long failingWrite : {0L, 1L, 2L, 4L}) {
    SCOPED_TRACE(std::string(known ? "known" : "read") + " " + std::to_string(failingWrite));
    handler.errors.clear();
    // Opened again each round, because the round before ends with closeAll.
    t.use("big");
    if (failingWrite > 0) testsupport::faults().failAt(failingWrite, EIO, platform::io::Op::Write);
    copyToText(t, rt.channels, rt.alert, "big.txt", known ? &rows : nullptr);
    const std::string written = readFile("big.txt");
    if (failingWrite == 0) {
      EXPECT_TRUE(handler.errors.empty());
      EXPECT_EQ(written, expected);
    } else {
      ASSERT_EQ(handler.errors.size(), 1u);
      EXPECT_EQ(handler.errors[0].code, err::kWrite);
      EXPECT_LT(written.size(), expected.size());
      // On failure the file holds only a strict prefix of the full copy, reported by one kWrite
      // alert.
      EXPECT_EQ(written, expected.substr(0, written.size()));
      EXPECT_TRUE(t.eof());
    }
    // Reset before closing, so the fault setting does not reach the close or the next round.
    testsupport::faults().reset();
    t.closeAll();
  }
}

// Known records are used only when they fit the table: one row per record
// and nothing but numbers. Otherwise the table is read.
TEST_F(TextCopyTest, KnownRowsThatDoNotFitTheTableAreNotUsed) {
  Tables& t = rt.tables;
  // Record 1 has one cell, 9 in field 1; record 2 has none, so it copies as 0.
  const std::vector<std::uint32_t> rowStart = {0, 1, 1};  // 9 in record 1, field 1
  const std::vector<std::uint16_t> cellField = {1};
  const std::vector<double> cellValue = {9};
  const NumberRows rows{rowStart, cellField, cellValue};
  struct Case {
    const char* name;
    std::vector<FieldSpec> fields;
    int records;  // each holding 4 in its first field
    std::string expected;
  };
  const Case cases[] = {
      {"fits", {{"V1", "N", 6, 0}}, 2, "     9" + kCrLf + "     0" + kCrLf},
      {"more records", {{"V1", "N", 6, 0}}, 3, "     4" + kCrLf + "     4" + kCrLf + "     4" + kCrLf},
      {"a text field", {{"V1", "N", 6, 0}, {"C", "C", 2, 0}}, 2, "     4  " + kCrLf + "     4  " + kCrLf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(t.create("table", c.fields));
    t.use("table");
    for (int r = 0; r < c.records; ++r) {
      t.appendBlank();
      t.replaceNumber(1, 4);
    }
    t.goTop();
    copyToText(t, rt.channels, rt.alert, "out.txt", &rows);
    EXPECT_EQ(readFile("out.txt"), c.expected);
    EXPECT_TRUE(t.eof());
    t.closeAll();
  }
  EXPECT_TRUE(handler.errors.empty());
}

TEST_F(TextCopyTest, TargetThatCannotBeMadeIsReported) {
  Tables& t = rt.tables;
  ASSERT_TRUE(t.create("one.dbf", {{"V1", "N", 6, 0}}));
  t.use("one");
  copyToText(t, rt.channels, rt.alert, "no/such/dir/matrix2");
  ASSERT_EQ(handler.errors.size(), 1u);
  EXPECT_EQ(handler.errors[0].code, err::kOpen);
  // The .txt is added before the open, as the alert text shows.
  EXPECT_EQ(handler.errors[0].description, "file 'no/such/dir/matrix2.txt';no such file or directory");
}


// Long lines of many numeric fields, most of them 0, some stored in a form
// that writing their value would not leave: each number comes out as its
// value's text, each other field as stored. Once more with a field that no
// value fits.
TEST_F(TextCopyTest, LongLinesOfMostlyZeroCells) {
  for (const bool tight : {false, true}) expectLongLines(tight);
}

void TextCopyTest::expectLongLines(bool tight) {
  Tables& t = rt.tables;
  const std::string name = tight ? "tight" : "wide";
  struct Field {
    const char* type;
    int width, decimals;
  };
  std::vector<Field> fields;
  for (int i = 0; i < 60; ++i) fields.push_back({"N", 6, 0});
  // The inserts shift later positions: each index counts the fields already inserted before it.
  fields.insert(fields.begin() + 7, {"N", 10, 6});
  fields.insert(fields.begin() + 20, {"C", 3, 0});
  if (tight) fields.insert(fields.begin() + 31, {"N", 2, 2});  // no room for any value
  fields.insert(fields.begin() + 40, {"N", 1, 0});
  std::vector<FieldSpec> specs;
  for (std::size_t i = 0; i < fields.size(); ++i)
    specs.push_back({"F" + std::to_string(i), fields[i].type, fields[i].width, fields[i].decimals});
  ASSERT_TRUE(t.create(name + ".dbf", specs));
  t.use(name);
  const int records = 50;
  for (int r = 0; r < records; ++r) t.appendBlank();
  t.closeAll();

  // A fixed seed, so the odd stored texts and the expected output are the same on every run.
  std::mt19937 random(3);
  const std::vector<std::string> odd = {"     5", "  0005", "    -0", "   -17", "      ", "  1.50",
                                        "5     ", " 1e3  ", "000000", "    12", "  x   ", "-0.000"};
  std::string expected;
  for (int r = 1; r <= records; ++r) {
    std::string record;
    for (const Field& f : fields) {
      std::string stored(f.width, ' ');
      if (random() % 10 == 0) {
        const std::string& text = odd[random() % odd.size()];
        // About one field in ten gets an odd text, cut to its rightmost f.width characters and
        // padded with leading blanks: "  1.50" becomes "0" in N(1,0), ".50" in C(3) and "
        // 1.50" in N(10,6).
        stored = text.substr(text.size() > static_cast<std::size_t>(f.width) ? text.size() - f.width : 0);
        stored.insert(0, f.width - stored.size(), ' ');
      } else if (f.width >= 2 || f.decimals == 0) {
        formatFixed(0.0, f.width, f.decimals, stored.data());
      }
      record += stored;
      // Character fields are expected exactly as stored.
      if (std::string(f.type) == "C") {
        expected += stored;
        continue;
      }
      std::string text(f.width, '*');
      // Numeric fields are expected as the text of their parsed value, formatted at the field's
      // width and decimals.
      formatFixed(parseFieldNumber(stored.data(), f.width), f.width, f.decimals, text.data());
      expected += text;
    }
    expected += kCrLf;
    // The bytes go into the closed file after the deletion flag; the table is opened again below
    // to read them.
    patchRecord(name + ".dbf", r, 1, record);
  }
  t.use(name);

  copyToText(t, rt.channels, rt.alert, name + ".txt");

  EXPECT_EQ(readFile(name + ".txt"), expected) << name;
  t.closeAll();
}

}  // namespace
}  // namespace platform
