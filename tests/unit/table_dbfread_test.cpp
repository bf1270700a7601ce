// An independent reader: tables written here are read back by Python's
// dbfread, which must see the same field names, types, widths, decimals,
// record count, date and values.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "table_fixture.h"
#include "tests/unit/test_support.h"

namespace platform {
namespace {

const char* kPython = "/usr/bin/python3";

// Runs a command and gives what it printed.
std::string output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string text;
  if (!pipe) return text;
  std::array<char, 4096> buffer;
  while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) text.append(buffer.data(), n);
  return text;
}

// One line per field ("NAME TYPE LENGTH DECIMALS"), then "records N", the
// date, and one line per record with its values as Python shows them.
const char* kDescribe = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], load=True, char_decode_errors='replace')
for f in t.fields:
    print(f.name, f.type, f.length, f.decimal_count)
print('records', len(t.records))
print('date', t.date.isoformat())
for r in t.records:
    print('|'.join(repr(v) for v in r.values()))
)PY";

class TableDbfreadTest : public testing::TableFixture {
 protected:
  void SetUp() override {
    if (std::system((std::string(kPython) + " -c 'import dbfread' 2>/dev/null").c_str()) != 0)
      TRELLMAP_SKIP_OUTSIDE_CI(kPython << " lacks dbfread");
    testing::writeBytes("describe.py", kDescribe);
  }
  std::string describe(const std::string& table) {
    return output(std::string(kPython) + " describe.py " + table + " 2>&1");
  }
  static std::string today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
  }
};

TEST_F(TableDbfreadTest, MatrixLikeTableReadsBack) {
  ASSERT_TRUE(tables.create("matrix", {{"v1", "N", 6, 0}, {"v2", "N", 6, 0}, {"cos", "N", 10, 6},
                                       {"word", "C", 12, 0}, {"wide", "C", 300, 0}}));
  tables.use("matrix");
  tables.appendBlank();
  tables.replaceNumber(1, 3);
  tables.replaceNumber(2, -2.5);
  tables.replaceNumber(3, 0.1234565);
  tables.replace("word", Value::character("Paris, FR"));
  tables.replace("wide", Value::character(std::string(299, 'w') + "!"));
  tables.appendBlank();  // left blank
  tables.appendBlank();
  tables.replaceNumber(1, 999999);
  tables.replaceNumber(3, -0.0000001);
  tables.close();

  EXPECT_EQ(describe("matrix.dbf"),
            "V1 N 6 0\nV2 N 6 0\nCOS N 10 6\nWORD C 12 0\nWIDE C 300 0\n"
            "records 3\n"
            "date " + today() + "\n"
            "3|-3|0.123457|'Paris, FR'|'" + std::string(299, 'w') + "!'\n"
            "None|None|None|''|''\n"
            "999999|None|0.0|''|''\n");
}

TEST_F(TableDbfreadTest, CopiesAndStructureTablesReadBack) {
  ASSERT_TRUE(tables.create("m", {{"v1", "N", 6, 0}, {"v2", "N", 6, 0}}));
  tables.use("m");
  for (int r = 1; r <= 3; ++r) {
    tables.appendBlank();
    if (r != 2) tables.replaceNumber(1, r * 10);
  }
  tables.copyTo("copy");
  tables.copyStructure("temp");
  tables.close();
  EXPECT_EQ(describe("copy.dbf"),
            "V1 N 6 0\nV2 N 6 0\nrecords 3\ndate " + today() + "\n10|0\n0|0\n30|0\n");
  EXPECT_EQ(describe("temp.dbf"),
            "FIELD_NAME C 10 0\nFIELD_TYPE C 1 0\nFIELD_LEN N 3 0\nFIELD_DEC N 4 0\n"
            "records 2\ndate " + today() + "\n'V1'|'N'|6|0\n'V2'|'N'|6|0\n");
}

}  // namespace
}  // namespace platform
