// Work areas: moving, the end position, field reads and writes with their
// rounding and overflow rules, record evaluation, and the failures with the
// state they leave after Ignore.
#include <gtest/gtest.h>

#include <cmath>

#include "table_fixture.h"

namespace platform {
namespace {

using testing::expectedTable;
using testing::readBytes;

// Each test gets the fixture's `tables` work areas, with `handler` collecting the alerts;
// `makeThree` builds the shared three-record table.
class TableAreaTest : public testing::TableFixture {
 protected:
  // A table of three records: N = 10, 20, 30 and C = "a", "b", "c".
  void makeThree() {
    // The table is closed and opened again, so the tests start from what reached the file, with
    // the area standing on record 1.
    ASSERT_TRUE(tables.create("three", {{"n", "N", 6, 0}, {"c", "C", 5, 0}}));
    tables.use("three");
    for (int i = 1; i <= 3; ++i) {
      tables.appendBlank();
      tables.replace("n", Value::numeric({10.0 * i, 0, 0}));
      tables.replace("c", Value::character(std::string(1, static_cast<char>('a' + i - 1))));
    }
    tables.close();
    tables.use("three");
  }
};

// An open table stands on record 1. An empty one stands on the end position, whose record number
// is recCount() + 1, here 1. On an empty table goTop and goBottom also land there.
TEST_F(TableAreaTest, OpenStandsOnRecordOneOrTheEndPosition) {
  makeThree();
  EXPECT_EQ(tables.recno(), 1u);
  EXPECT_FALSE(tables.eof());
  EXPECT_EQ(tables.recCount(), 3u);
  EXPECT_EQ(tables.alias(), "THREE");

  ASSERT_TRUE(tables.create("empty", {{"n", "N", 6, 0}}));
  tables.use("empty");
  EXPECT_TRUE(tables.eof());
  EXPECT_EQ(tables.recno(), 1u);
  EXPECT_EQ(tables.recCount(), 0u);
  EXPECT_EQ(tables.fieldCount(), 1);
  EXPECT_EQ(tables.fieldName(1), "N");
  tables.goTop();
  EXPECT_TRUE(tables.eof());
  tables.goBottom();
  EXPECT_TRUE(tables.eof());
  EXPECT_EQ(tables.recno(), 1u);
}

TEST_F(TableAreaTest, GoToRecordCutsFractionsAndEndsOutOfRange) {
  makeThree();
  struct Case {
    double n;
    std::uint32_t recno;
  };
  // Fractions are cut toward zero, so 2.9 goes to 2 and both 0.5 and -0.5 become 0. Any number
  // outside 1 to 3 after the cut goes to the end position, record 4, without an alert.
  const Case cases[] = {{1, 1}, {2.9, 2}, {3, 3}, {0, 4}, {-1, 4}, {0.5, 4}, {4, 4}, {99, 4}, {1e12, 4}, {-0.5, 4}};
  for (const auto& c : cases) {
    tables.go(c.n);
    EXPECT_EQ(tables.recno(), c.recno) << c.n;
    EXPECT_EQ(tables.eof(), c.recno == 4) << c.n;
  }
  // Reads at the end position give blanks shaped by the field: numeric 0 with the field's width,
  // five spaces for C, and six spaces raw.
  tables.go(99);
  const Value n = tables.get("n");
  EXPECT_EQ(n.kind, Kind::Number);
  EXPECT_EQ(n.number.value, 0);
  EXPECT_EQ(n.number.width, 6);
  EXPECT_EQ(tables.get("c").text, "     ");
  EXPECT_EQ(tables.rawField(1), "      ");
  EXPECT_TRUE(handler.errors.empty());
}

TEST_F(TableAreaTest, SkipWalksToTheEndPositionAndStays) {
  makeThree();
  std::vector<double> seen;
  // skip advances until eof; the loop leaves the area on record 4, and a further skip stays there.
  for (tables.goTop(); !tables.eof(); tables.skip()) seen.push_back(tables.getNumber(1));
  EXPECT_EQ(seen, (std::vector<double>{10, 20, 30}));
  EXPECT_EQ(tables.recno(), 4u);
  tables.skip();
  EXPECT_EQ(tables.recno(), 4u);
  EXPECT_TRUE(tables.eof());
  tables.goBottom();
  EXPECT_EQ(tables.recno(), 3u);
  EXPECT_EQ(tables.get(2).text, "c    ");
}

TEST_F(TableAreaTest, NumericWritesRoundHalvesAwayAndOverflowLeavesBlank) {
  ASSERT_TRUE(tables.create("num", {{"a", "N", 6, 0}, {"b", "N", 10, 6}}));
  tables.use("num");
  tables.appendBlank();
  struct Case {
    int field;
    double value;
    const char* stored;
    double reads;
  };
  // Halves round away from zero: 2.5 becomes 3, and -2.5 becomes -3. 0.1234565 at six decimals
  // stores 0.123457. -0.0000001 and -0.4 round to zero and are stored without a sign. 999999.4
  // rounds to six digits and still fits N6.
  const Case cases[] = {
      {1, 2.5, "     3", 3},          {1, -2.5, "    -3", -3},
      {2, 0.1234565, "  0.123457", 0.123457}, {2, -0.0000001, "  0.000000", 0},
      {1, 999999.4, "999999", 999999}, {1, 3, "     3", 3},
      {1, -0.4, "     0", 0},
  };
  for (const auto& c : cases) {
    tables.replaceNumber(c.field, c.value);
    EXPECT_EQ(tables.rawField(c.field), c.stored) << c.value;
    EXPECT_EQ(tables.getNumber(c.field), c.reads) << c.value;
  }
  EXPECT_TRUE(handler.errors.empty());

  // 999999.5 rounds to 1000000, seven digits in an N6 field. This raises code 205, leaves the
  // field blank, and the field then reads as 0.
  tables.replace("a", Value::numeric({999999.5, 0, 0}));
  ASSERT_EQ(handler.errors.size(), 1u);
  EXPECT_EQ(handler.errors[0].code, 205);
  EXPECT_EQ(handler.errors[0].description,
            "numeric field overflow in assign;999999.50 = 1000000 > N6.0 field");
  EXPECT_EQ(tables.rawField(1), "      ");
  EXPECT_EQ(tables.get("a").number.value, 0);

  // At six decimals, 12345.5 needs the twelve characters "12345.500000", more than N10.6 holds.
  // The field is left blank, so the record on disk is 17 spaces: one leading byte plus 6 plus 10.
  tables.replaceNumber(2, 12345.5);
  EXPECT_EQ(handler.errors.back().description,
            "numeric field overflow in assign;12345.50000000 = 12345.500000 > N10.6 field");
  tables.close();
  EXPECT_EQ(readBytes("num.dbf"),
            expectedTable({{"A", 'N', 6, 0}, {"B", 'N', 10, 6}}, {std::string(17, ' ')}, 3));
}

// Short text is padded with spaces. Trailing spaces are dropped before the length check, so "abc
// " fits in C5. "abcdefg" has trimmed length 7 and is cut to its first five characters with a 205
// alert.
TEST_F(TableAreaTest, CharacterWritesPadCutAndReport) {
  ASSERT_TRUE(tables.create("chr", {{"c", "C", 5, 0}}));
  tables.use("chr");
  tables.appendBlank();
  tables.replace("c", Value::character("ab"));
  EXPECT_EQ(tables.get("c").text, "ab   ");
  tables.replace("c", Value::character("abc    "));
  EXPECT_EQ(tables.get("c").text, "abc  ");
  EXPECT_TRUE(handler.errors.empty());
  tables.replace("c", Value::character("abcdefg"));
  ASSERT_EQ(handler.errors.size(), 1u);
  EXPECT_EQ(handler.errors[0].code, 205);
  EXPECT_EQ(handler.errors[0].description,
            "Character field overflow, loosing data;'abcdefg...' trimmed lenght=7 > C5.0 field");
  EXPECT_EQ(tables.get("c").text, "abcde");
  // The text in the message is cut to 20 characters.
  tables.replace("c", Value::character(std::string(30, 'x') + "  "));
  EXPECT_EQ(handler.errors[1].description,
            "Character field overflow, loosing data;'" + std::string(20, 'x') +
                "...' trimmed lenght=30 > C5.0 field");
}

// Writing a value of the wrong kind, by name or by position, raises 201. Nothing is stored, and
// closing leaves the file byte for byte as before.
TEST_F(TableAreaTest, TypeMismatchStoresNothing) {
  makeThree();
  tables.replace("n", Value::character("12"));
  tables.replace("c", Value::numeric({1, 0, 0}));
  tables.replace(2, Value::boolean(true));
  EXPECT_EQ(handler.codes(), (std::vector<int>{201, 201, 201}));
  EXPECT_EQ(handler.errors[0].description, "type mismatch: 'N' <> 'C'");
  EXPECT_EQ(handler.errors[1].description, "type mismatch: 'C' <> 'N'");
  EXPECT_EQ(tables.getNumber(1), 10);
  EXPECT_EQ(tables.get("c").text, "a    ");
  const std::string before = readBytes("three.dbf");
  tables.close();
  EXPECT_EQ(readBytes("three.dbf"), before);
}

// All three write forms at the end position report 334 and store nothing.
TEST_F(TableAreaTest, WriteAtTheEndPositionFailsAndChangesNothing) {
  makeThree();
  const std::string before = readBytes("three.dbf");
  tables.go(4);
  tables.replace("n", Value::numeric({5, 0, 0}));
  tables.replaceNumber(1, 5);
  tables.replace("c", Value::character("x"));
  EXPECT_EQ(handler.codes(), (std::vector<int>{334, 334, 334}));
  EXPECT_EQ(handler.errors[0].description, "attempt to replace FIELD on EOF;area THREE");
  EXPECT_EQ(tables.getNumber(1), 0);
  tables.close();
  EXPECT_EQ(readBytes("three.dbf"), before);
}

// In an area with no table, each of the six movement, eval and seek calls reports 322. The get and
// the two replaces that follow each report 306. None of them changes the selected area.
TEST_F(TableAreaTest, AreaWithoutTable) {
  tables.select(2);
  tables.goTop();
  tables.goBottom();
  tables.go(1);
  tables.skip();
  tables.eval([] {});
  tables.seek("x");
  EXPECT_EQ(handler.codes(), (std::vector<int>(6, 322)));
  EXPECT_EQ(handler.errors[0].description, "in work area 2");
  handler.errors.clear();
  EXPECT_EQ(tables.get("v1").kind, Kind::Nil);
  tables.replace("v1", Value::numeric({1, 0, 0}));
  tables.replaceNumber(1, 1);
  EXPECT_EQ(handler.codes(), (std::vector<int>{306, 306, 306}));
  EXPECT_EQ(tables.selected(), 2);
}

// A numeric go given a character value or NaN reports 312 and leaves the position at record 1. A
// numeric Value is accepted.
TEST_F(TableAreaTest, MissingFieldAndBadRecordNumber) {
  makeThree();
  EXPECT_EQ(tables.get("nope").kind, Kind::Nil);
  tables.replace("nope", Value::numeric({1, 0, 0}));
  tables.go(Value::character("2"));
  tables.go(std::nan(""));
  EXPECT_EQ(handler.codes(), (std::vector<int>{306, 306, 312, 312}));
  EXPECT_EQ(handler.errors[0].description, "field 'nope' does not exist");
  EXPECT_EQ(tables.recno(), 1u);
  tables.go(Value::numeric({2, 0, 0}));
  EXPECT_EQ(tables.recno(), 2u);
}

// Names are matched without regard to case, on their first ten characters, with trailing spaces
// ignored; an unknown name gives 0. Field 2's offset of 2 is the one leading record byte plus
// field 1's width of 1.
TEST_F(TableAreaTest, FieldNamesAreCaseInsensitiveOnTenCharacters) {
  ASSERT_TRUE(tables.create("names", {{"abcdefghij", "C", 1, 0}, {"v1", "N", 2, 0}}));
  tables.use("names");
  EXPECT_EQ(tables.fieldPosition("ABCDEFGHIJ"), 1);
  EXPECT_EQ(tables.fieldPosition("abcdefghijklm"), 1);
  EXPECT_EQ(tables.fieldPosition("V1"), 2);
  EXPECT_EQ(tables.fieldPosition("v1  "), 2);
  EXPECT_EQ(tables.fieldPosition("v2"), 0);
  EXPECT_EQ(tables.fieldName(0), "");
  EXPECT_EQ(tables.fieldName(3), "");
  EXPECT_EQ(tables.fieldName(2), "V1");
  EXPECT_EQ(tables.field(3), nullptr);
  EXPECT_EQ(tables.field(2)->offset, 2);
}

// The appended record is blank: 0 with the field's two decimals, and three spaces. On disk that is
// 10 spaces: 1 + 6 + 3.
TEST_F(TableAreaTest, AppendToAnEmptyTableGivesABlankRecord) {
  ASSERT_TRUE(tables.create("e", {{"n", "N", 6, 2}, {"c", "C", 3, 0}}));
  tables.use("e");
  EXPECT_TRUE(tables.appendBlank());
  EXPECT_EQ(tables.recno(), 1u);
  EXPECT_FALSE(tables.eof());
  const Value n = tables.get("n");
  EXPECT_EQ(n.number.value, 0);
  EXPECT_EQ(n.number.decimals, 2);
  EXPECT_EQ(tables.get("c").text, "   ");
  tables.close();
  EXPECT_EQ(readBytes("e.dbf"), expectedTable({{"N", 'N', 6, 2}, {"C", 'C', 3, 0}}, {std::string(10, ' ')}, 2));
}

// eval starts at the current record, runs the body only where the condition holds and ends at the
// end position. So 10 becomes 11 and 30 becomes 31, while 20 is skipped.
TEST_F(TableAreaTest, EvalVisitsRecordsUnderTheConditionAndWritesBack) {
  makeThree();
  tables.eval([&] { tables.replace("n", Value::numeric({tables.getNumber(1) + 1, 0, 0})); },
              [&] { return tables.getNumber(1) != 20; });
  EXPECT_TRUE(tables.eof());
  EXPECT_EQ(tables.recno(), 4u);
  tables.close();
  // Three appends and three write-backs made the table; two more now.
  EXPECT_EQ(readBytes("three.dbf"),
            expectedTable({{"N", 'N', 6, 0}, {"C", 'C', 5, 0}},
                          {"     11a    ", "     20b    ", "     31c    "}, 1 + 6 + 2));
}

// eval checks that the table is still open before moving on; once the body closes it, the loop
// stops after one call.
TEST_F(TableAreaTest, EvalStopsWhenTheBodyClosesTheTable) {
  makeThree();
  int calls = 0;
  tables.eval([&] {
    ++calls;
    tables.close();
  });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(tables.used());
}

// Selecting another area does not disturb the first area's table or its record 2.
TEST_F(TableAreaTest, AreasKeepTheirOwnTableAndPosition) {
  makeThree();
  tables.go(2);
  tables.select(2);
  EXPECT_FALSE(tables.used());
  ASSERT_TRUE(tables.create("other", {{"x", "C", 1, 0}}));
  tables.use("other");
  tables.select(1);
  EXPECT_EQ(tables.recno(), 2u);
  EXPECT_EQ(tables.alias(), "THREE");
  tables.closeAll();
  EXPECT_EQ(tables.selected(), 1);
  tables.select(2);
  EXPECT_FALSE(tables.used());
}

// Opening a table already held by area 1 fails silently. The area stays empty, and the next
// movement's 322 names the file and the area that holds it.
TEST_F(TableAreaTest, TheSameTableCannotBeOpenedTwice) {
  makeThree();
  tables.select(2);
  tables.use("three");  // exclusive use: silently not opened
  EXPECT_FALSE(tables.used());
  EXPECT_TRUE(handler.errors.empty());
  tables.goTop();
  ASSERT_EQ(handler.codes(), std::vector<int>{322});
  EXPECT_EQ(handler.errors[0].description, "in work area 2;three.dbf: open in work area 1");
}

// With abort set, the overflow alert ends the process with status 2. The change to record 1 and
// the append made through `local` never reach the file, even when `local` is destroyed without a
// close.
TEST_F(TableAreaTest, AbortEndsWithStatusTwoAndWritesNothingMore) {
  makeThree();
  tables.close();
  const std::string before = readBytes("three.dbf");
  {
    Tables local(alert);
    local.use("three");
    local.replaceNumber(1, 77);
    local.appendBlank();
    handler.abort = true;
    try {
      local.replaceNumber(1, 1e9);
      FAIL() << "Abort did not end the process";
    } catch (const testing::ProcessEnded& ended) {
      EXPECT_EQ(ended.status, 2);
    }
  }  // released without a close
  EXPECT_EQ(readBytes("three.dbf"), before);
}

}  // namespace
}  // namespace platform
