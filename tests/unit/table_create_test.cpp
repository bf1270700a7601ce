// Making tables: the checks of a field list, replacing an old file,
// structure tables, and the copy of a table by values.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "table_fixture.h"

namespace platform {
namespace {

using testing::expectedTable;
using testing::readBytes;
using testing::writeBytes;

// Each test gets its own fixture with `tables`, `handler` and `alert`, which these tests use to
// act on tables and read the reported errors and warnings.
class TableCreateTest : public testing::TableFixture {};

// A structure record: name (10), type (1), length (3), decimals (4).
std::string structureRecord(const std::string& name, const std::string& type, const std::string& length,
                            const std::string& decimals) {
  // Names and types are left-aligned and numbers right-aligned. For example,
  // structureRecord("v12", "n", "6", "") gives a leading blank, then "v12" padded to 10, "n", "
  // 6" and four blanks, which is 19 bytes in all.
  auto pad = [](std::string s, std::size_t w, bool right) {
    return right ? std::string(w - s.size(), ' ') + s : s + std::string(w - s.size(), ' ');
  };
  // The leading blank fills the record's deletion-flag byte.
  return " " + pad(name, 10, false) + pad(type, 1, false) + pad(length, 3, true) + pad(decimals, 4, true);
}

// Each case either makes the file with no alert, or raises exactly one alert with the given code
// and text and makes no file.
TEST_F(TableCreateTest, FieldListChecks) {
  struct Case {
    std::vector<FieldSpec> fields;
    int code;  // 0: made
    std::string text;
  };
  // The limits show at the edges: N 20 with 18 decimals is made but 19 decimals is refused. A lone
  // C field of 65534 is made, while 65535 plus one more field exceeds the record size. The unknown
  // type 'q' is reported upper-cased, and a D field given width 0 and a lowercase "l" type are
  // accepted.
  const Case cases[] = {
      {{{"", "C", 1, 0}}, 313, "Empty field name"},
      {{{"a", "C", 1, 0}, {"b", "", 1, 0}}, 313, "Field# 2: Empty field type"},
      {{{"a", "N", 0, 0}}, 313, "Field# 1: Size must be > 0"},
      {{{"a", "C", -1, 0}}, 313, "Field# 1: Size must be > 0"},
      {{{"a", "N", 21, 0}}, 320, "numeric field size exceeds 20 chars"},
      {{{"a", "N", 20, 19}}, 320, "numeric field size exceeds 20 chars"},
      {{{"a", "F", 21, 0}}, 320, "numeric field size exceeds 20 chars"},
      {{{"a", "C", 65536, 0}}, 320, "character field exceeds 64Kb"},
      {{{"a", "C", 65535, 0}, {"b", "C", 1, 0}}, 320, "record size exceeds 64Kb"},
      {{{"a", "X", 1, 0}}, 317, "unknown field type 'X'"},
      {{{"a", "q", 1, 0}}, 317, "unknown field type 'Q'"},
      {{{"a", "N", 20, 18}}, 0, ""},
      {{{"a", "C", 65534, 0}}, 0, ""},
      {{{"d", "D", 0, 0}, {"l", "l", 5, 0}}, 0, ""},
  };
  for (const auto& c : cases) {
    handler.errors.clear();
    // The file from the previous case is removed, so fileExists reflects only this case.
    deleteFile("t.dbf");
    const bool made = tables.create("t", c.fields);
    EXPECT_EQ(made, c.code == 0) << c.text;
    EXPECT_EQ(fileExists("t.dbf"), c.code == 0) << c.text;
    if (c.code == 0) {
      EXPECT_TRUE(handler.errors.empty());
    } else {
      ASSERT_EQ(handler.errors.size(), 1u) << c.text;
      EXPECT_EQ(handler.errors[0].code, c.code);
      EXPECT_EQ(handler.errors[0].description, c.text);
    }
  }
}

TEST_F(TableCreateTest, NamesAreCutTrimmedAndUpperCased) {
  // The name " long_name_here" is cut to its first 10 characters, " long_name", then trimmed and
  // upper-cased to LONG_NAME. The D width of 3 becomes 8, and each of these changes raises a
  // warning.
  ASSERT_TRUE(tables.create("t", {{" long_name_here", "n", 2, 0}, {"d", "d", 3, 0}}));
  EXPECT_EQ(alert.warnings().size(), 2u);  // the long name, the date width
  EXPECT_EQ(readBytes("t.dbf"), expectedTable({{"LONG_NAME", 'N', 2, 0}, {"D", 'D', 8, 0}}, {}, 1));
}

TEST_F(TableCreateTest, RepeatedNameIsReportedAndMadeAfterIgnore) {
  // A repeated name differing only by case is reported once, yet the file is still made with both
  // fields named A.
  ASSERT_TRUE(tables.create("t", {{"a", "C", 1, 0}, {"A", "N", 2, 0}}));
  ASSERT_EQ(handler.errors.size(), 1u);
  EXPECT_EQ(handler.errors[0].description, "Field# 2: field 'A' already available");
  EXPECT_EQ(readBytes("t.dbf"), expectedTable({{"A", 'C', 1, 0}, {"A", 'N', 2, 0}}, {}, 1));
}

TEST_F(TableCreateTest, WideCharacterFieldKeepsItsHighByteInTheDecimals) {
  // A width of 300 does not fit one byte. It is stored as 44 in the length byte and 1 in the
  // decimals byte (1 * 256 + 44), and reading the table back must give 300 again.
  ASSERT_TRUE(tables.create("t", {{"big", "C", 300, 0}}));
  EXPECT_EQ(readBytes("t.dbf"), expectedTable({{"BIG", 'C', 300, 0}}, {}, 1));
  tables.use("t");
  EXPECT_EQ(tables.field(1)->width, 300);
  tables.appendBlank();
  tables.replace("big", Value::character("x"));
  // A one-character value is padded with 299 blanks to the full width.
  EXPECT_EQ(tables.get("big").text, "x" + std::string(299, ' '));
}

TEST_F(TableCreateTest, ReplacingAFile) {
  ASSERT_TRUE(tables.create("t", {{"a", "C", 1, 0}}));
  writeBytes("t.dbt", "memo");
  // Making the table again overwrites the .dbf and removes the old .dbt beside it.
  ASSERT_TRUE(tables.create("t", {{"b", "C", 2, 0}}));
  EXPECT_EQ(readBytes("t.dbf"), expectedTable({{"B", 'C', 2, 0}}, {}, 1));
  EXPECT_FALSE(fileExists("t.dbt"));

  // Open in this program under any case or directory: refused, file kept.
  tables.use("t");
  // The table stays open in area 1 while area 2 tries to make it again under the spelling "./t".
  tables.select(2);
  const std::string before = readBytes("t.dbf");
  // The refusal is raised before anything is written, so the open file's bytes are unchanged.
  EXPECT_FALSE(tables.create("./t", {{"c", "C", 3, 0}}));
  ASSERT_EQ(handler.errors.size(), 1u);
  EXPECT_EQ(handler.errors[0].code, 901);
  EXPECT_EQ(handler.errors[0].description, "Database 't.dbf' is already;open in current application");
  EXPECT_EQ(readBytes("t.dbf"), before);

  // Held by another user of the file.
  handler.errors.clear();
  writeBytes("held.dbf", before);
  // The file is held open exclusively through its own handle, which makes the create fail and
  // leaves the file as it was.
  File holder = File::open("held.dbf", File::Mode::ReadWrite, {.exclusive = true});
  ASSERT_TRUE(holder.isOpen());
  EXPECT_FALSE(tables.create("held", {{"c", "C", 3, 0}}));
  ASSERT_EQ(handler.errors.size(), 1u);
  EXPECT_EQ(handler.errors[0].description,
            "Cannot create 'held.dbf';database is already in use by others;or is an invalid "
            "database;held.dbf: locked by another process");
  EXPECT_EQ(readBytes("held.dbf"), before);

  // A field list that fails costs the old file nothing.
  handler.errors.clear();
  writeBytes("old.dbf", before);
  // The field list is checked before the old file is touched.
  EXPECT_FALSE(tables.create("old", {{"", "C", 1, 0}}));
  EXPECT_EQ(readBytes("old.dbf"), before);
}

TEST_F(TableCreateTest, FileThatCannotBeMade) {
  // Root ignores the directory's permission bits, so the read-only case runs only for other users.
  if (::geteuid() != 0) {  // root writes anywhere
    ::mkdir("ro", 0555);
    EXPECT_FALSE(tables.create("ro/t", {{"a", "C", 1, 0}}));
    EXPECT_EQ(handler.codes(), std::vector<int>{105});
    handler.errors.clear();
  }
  ::mkdir("dir.dbf", 0755);  // a directory under the name
  EXPECT_FALSE(tables.create("dir", {{"a", "C", 1, 0}}));
  EXPECT_EQ(handler.codes(), std::vector<int>{105});
}

TEST_F(TableCreateTest, WriteFailureMakesNoFile) {
  // The first write of a new file is its header. When it fails, no file is left behind.
  testsupport::faults().failAt(1, EIO, platform::io::Op::Write);
  EXPECT_FALSE(tables.create("t", {{"a", "C", 1, 0}}));
  testsupport::faults().reset();
  EXPECT_EQ(handler.codes(), std::vector<int>{err::kWrite});
  EXPECT_FALSE(fileExists("t.dbf"));
}

TEST_F(TableCreateTest, CreateFromStructureTable) {
  // The decimals "1" with length "44" rebuild a width of 300. " name " is trimmed, "n" is
  // upper-cased, and empty decimals become 0.
  std::vector<std::string> records = {structureRecord("v12", "n", "6", ""), structureRecord(" name ", "C", "44", "1"),
                                      structureRecord("cost", "N", "10", "6")};
  writeBytes("temp.dbf", expectedTable(testing::kStructureTableFields, records, 1));
  // The new table opens empty in the selected area 3, under its name as alias.
  tables.select(3);
  tables.createFrom("matrix", "temp");
  EXPECT_TRUE(handler.errors.empty());
  EXPECT_TRUE(tables.used());
  EXPECT_EQ(tables.alias(), "MATRIX");
  EXPECT_TRUE(tables.eof());
  EXPECT_EQ(tables.recCount(), 0u);
  tables.close();
  EXPECT_EQ(readBytes("matrix.dbf"),
            expectedTable({{"V12", 'N', 6, 0}, {"NAME", 'C', 300, 0}, {"COST", 'N', 10, 6}}, {}, 1));
  // The structure table was only read.
  EXPECT_EQ(readBytes("temp.dbf"), expectedTable(testing::kStructureTableFields, records, 1));
}

TEST_F(TableCreateTest, CreateFromEmptyStructureTableMakesNoFields) {
  tables.createStructure("temp");
  tables.createFrom("none", "temp");
  tables.close();
  EXPECT_EQ(readBytes("none.dbf"), expectedTable({}, {}, 1));
}

TEST_F(TableCreateTest, CreateFromMissingStructureTable) {
  ASSERT_TRUE(tables.create("t", {{"a", "C", 1, 0}}));
  tables.use("t");
  // With the source missing, the table that was open in this area is closed and the new file is
  // never made.
  tables.createFrom("new", "nothere");
  ASSERT_EQ(handler.errors.size(), 1u);
  EXPECT_EQ(handler.errors[0].code, 322);
  EXPECT_EQ(handler.errors[0].description, "CREATE FROM:;cannot open source database 'nothere'");
  EXPECT_FALSE(tables.used());
  EXPECT_FALSE(fileExists("new.dbf"));
}

TEST_F(TableCreateTest, CopyStructureListsTheFields) {
  ASSERT_TRUE(tables.create("m", {{"v1", "N", 6, 0}, {"v2", "N", 6, 0}, {"w", "C", 300, 0}}));
  tables.select(2);
  tables.use("m");
  tables.appendBlank();
  // The structure table is written through a free area, and area 2's selection, alias and record
  // number stay as they were.
  tables.copyStructure("temp");
  EXPECT_TRUE(handler.errors.empty());
  EXPECT_EQ(tables.selected(), 2);
  EXPECT_EQ(tables.alias(), "M");
  EXPECT_EQ(tables.recno(), 1u);
  tables.select(1);
  EXPECT_FALSE(tables.used());  // the free area was released
  // Three appends and three write-backs.
  EXPECT_EQ(readBytes("temp.dbf"),
            expectedTable(testing::kStructureTableFields,
                          {structureRecord("V1", "N", "6", "0"), structureRecord("V2", "N", "6", "0"),
                           structureRecord("W", "C", "44", "1")},
                          7));
  // Reading the structure table back rebuilds the same fields, with W at width 300 again.
  tables.select(3);
  tables.createFrom("again", "temp");
  tables.close();
  EXPECT_EQ(readBytes("again.dbf"),
            expectedTable({{"V1", 'N', 6, 0}, {"V2", 'N', 6, 0}, {"W", 'C', 300, 0}}, {}, 1));
}

TEST_F(TableCreateTest, CopyWithoutTable) {
  // With no table in use, each copy call reports 322 and makes no file.
  tables.copyStructure("s");
  tables.copyTo("c");
  EXPECT_EQ(handler.codes(), (std::vector<int>{322, 322}));
  EXPECT_EQ(handler.errors[0].description, "COPY STRUCT EXTE:;area has no database in use");
  EXPECT_EQ(handler.errors[1].description, "COPY TO:;area has no database in use");
  EXPECT_FALSE(fileExists("s.dbf"));
  EXPECT_FALSE(fileExists("c.dbf"));
}

TEST_F(TableCreateTest, CopyToCopiesValuesNotBytes) {
  ASSERT_TRUE(tables.create("m", {{"v1", "N", 6, 0}, {"v2", "N", 6, 0}, {"c", "C", 2, 0}}));
  tables.use("m");
  tables.appendBlank();
  tables.replaceNumber(1, 4);
  tables.appendBlank();
  tables.replaceNumber(2, -7);
  tables.replace("c", Value::character("xy"));
  tables.go(1);
  // The copy overwrites any file of that name that no area holds.
  writeBytes("copy.dbf", "an old file that no area holds");
  tables.copyTo("copy");
  EXPECT_TRUE(handler.errors.empty());
  // After the copy, the source area is at end of file.
  EXPECT_TRUE(tables.eof());
  EXPECT_EQ(tables.alias(), "M");
  tables.close();
  // Two appends and two write-backs each.
  EXPECT_EQ(readBytes("copy.dbf"),
            expectedTable({{"V1", 'N', 6, 0}, {"V2", 'N', 6, 0}, {"C", 'C', 2, 0}},
                          {"      4     0  ", "      0    -7xy"}, 5));
}

}  // namespace
}  // namespace platform
