// The limits of a table file and what is left on disk at them: the number of
// fields (the header length is two bytes), the size of about 2 GB (tried on
// a sparse file, so that nothing near 2 GB is written), and a header that
// never counts records whose block failed to reach the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "platform/table_file.h"
#include "tests/unit/table_fixture.h"

namespace platform {
namespace {

using testing::headerNumber;
using testing::readBytes;
using testing::TableFixture;
using testing::writeBytes;

std::vector<FieldSpec> columns(int count, int width, int decimals) {
  std::vector<FieldSpec> fields;
  for (int i = 1; i <= count; ++i) fields.push_back({"V" + std::to_string(i), "N", width, decimals});
  return fields;
}

using TableLimitsTest = TableFixture;

TEST_F(TableLimitsTest, AtMost2046FieldsTheMoreIsRefusedWithoutTouchingAnOldFile) {
  ASSERT_TRUE(tables.create("wide", columns(2046, 6, 0)));
  EXPECT_TRUE(handler.errors.empty());
  const std::string made = readBytes("wide.dbf");
  ASSERT_EQ(made.size(), 32u * 2046 + 33);  // 65505: the largest header there is
  EXPECT_EQ(headerNumber(made, 8, 2), 65505u);
  EXPECT_EQ(headerNumber(made, 10, 2), 6u * 2046 + 1);
  tables.use("wide");
  EXPECT_EQ(tables.fieldCount(), 2046);
  EXPECT_EQ(tables.fieldName(2046), "V2046");
  tables.close();

  // The occurrence and the cosine layouts, one field too many: an old file
  // of the name stays as it was.
  writeBytes("matrix.dbf", "old bytes");
  for (const auto& fields : {columns(2047, 6, 0), columns(2047, 10, 6), columns(4000, 6, 0)}) {
    handler.errors.clear();
    EXPECT_FALSE(tables.create("matrix", fields));
    ASSERT_EQ(handler.errors.size(), 1u);
    EXPECT_EQ(handler.errors[0].code, err::kFieldSize);
    EXPECT_EQ(handler.errors[0].description,
              "matrix.dbf:;" + std::to_string(fields.size()) +
                  " fields, but a table holds at most 2046");
    EXPECT_EQ(readBytes("matrix.dbf"), "old bytes");
  }
}

// A table whose header counts `records` records of `fields` N(6,0) fields,
// its records a hole in a sparse file.
void sparseTable(Tables& tables, int fields, std::uint32_t records) {
  EXPECT_TRUE(tables.create("big", columns(fields, 6, 0)));
  std::string header = readBytes("big.dbf");
  testing::putLE(header, 4, records, 4);
  File file = File::open("big.dbf", File::Mode::ReadWrite);
  EXPECT_TRUE(file.writeAt(0, header.data(), 32));
  const std::int64_t headerLength = 32 * fields + 33, recordLength = 6 * fields + 1;
  EXPECT_TRUE(file.truncate(headerLength + recordLength * records));
}

TEST_F(TableLimitsTest, AppendPastTwoGigabytesIsRefusedWith104AndNothingAppended) {
  // 2000 places: one more row than fits would pass 2^31 - 1 bytes.
  const std::int64_t headerLength = 32 * 2000 + 33, recordLength = 6 * 2000 + 1;
  const auto fitting = static_cast<std::uint32_t>((kMaxTableFileSize - headerLength) / recordLength);
  ASSERT_EQ(fitting, 178936u);

  sparseTable(tables, 2000, fitting - 1);
  tables.use("big");
  ASSERT_EQ(tables.recCount(), fitting - 1);
  ASSERT_TRUE(tables.appendBlank());  // the last row that fits
  tables.replaceNumber(1, 7);
  EXPECT_FALSE(tables.appendBlank());
  ASSERT_EQ(handler.codes(), std::vector<int>{err::kAppendLimit});
  EXPECT_NE(handler.errors[0].description.find("big.dbf"), std::string::npos);
  EXPECT_EQ(tables.recCount(), fitting);
  tables.close();
  EXPECT_EQ(fileSize("big.dbf"), headerLength + recordLength * fitting);

  // Opened again: the header counts every row, and the next append is
  // refused before anything reaches the file.
  handler.errors.clear();
  tables.use("big");
  EXPECT_EQ(tables.recCount(), fitting);
  tables.go(fitting);
  EXPECT_EQ(tables.getNumber(1), 7);
  EXPECT_FALSE(tables.appendBlank());
  EXPECT_EQ(handler.codes(), std::vector<int>{err::kAppendLimit});
  tables.close();
  EXPECT_EQ(fileSize("big.dbf"), headerLength + recordLength * fitting);
  std::string header(32, '\0');
  ASSERT_EQ(File::open("big.dbf", File::Mode::Read).readAt(0, header.data(), 32).bytes, 32u);
  EXPECT_EQ(headerNumber(header, 4, 4), fitting);
}

// Filled rows stop at the limit like appended ones: those that fit are
// written, the first that does not brings the alert.
TEST_F(TableLimitsTest, FilledRowsStopAtTwoGigabytes) {
  const std::int64_t headerLength = 32 * 2000 + 33, recordLength = 6 * 2000 + 1;
  const auto fitting = static_cast<std::uint32_t>((kMaxTableFileSize - headerLength) / recordLength);
  sparseTable(tables, 2000, fitting - 3);
  tables.use("big");
  ASSERT_TRUE(tables.appendBlank());
  tables.replaceNumber(2000, 9);
  EXPECT_FALSE(tables.appendFilled(5));
  EXPECT_EQ(handler.codes(), std::vector<int>{err::kAppendLimit});
  EXPECT_EQ(tables.recCount(), fitting);
  tables.close();
  EXPECT_EQ(fileSize("big.dbf"), headerLength + recordLength * fitting);
  // The header and the last three rows, read alone: the file is 2 GB.
  const File file = File::open("big.dbf", File::Mode::Read);
  std::string header(32, '\0'), rows(3 * recordLength, '\0');
  ASSERT_EQ(file.readAt(0, header.data(), header.size()).bytes, header.size());
  ASSERT_EQ(file.readAt(headerLength + (fitting - 3) * recordLength, rows.data(), rows.size()).bytes,
            rows.size());
  EXPECT_EQ(headerNumber(header, 4, 4), fitting);
  const std::string row = " " + std::string(6 * 1999, ' ') + "     9";
  EXPECT_EQ(rows, row + row + row);
}

// Records of 1001 bytes: 261 to a block of the cache, three blocks.
TEST_F(TableLimitsTest, HeaderNeverCountsRecordsWhoseBlockWasLost) {
  struct Case {
    long failingWrite;       // 1 to 3: the blocks in file order; 4: the header
    std::uint32_t counted;   // what the header says afterwards
  };
  for (const Case c : {Case{1, 0}, Case{2, 261}, Case{3, 522}, Case{4, 0}}) {
    SCOPED_TRACE(c.failingWrite);
    handler.errors.clear();
    deleteFile("t.dbf");
    ASSERT_TRUE(tables.create("t", {{"a", "C", 1000, 0}}));
    tables.use("t");
    for (int i = 0; i < 600; ++i) {
      tables.appendBlank();
      tables.replace(1, Value::character("row " + std::to_string(i + 1)));
    }
    testsupport::faults().failAt(c.failingWrite, EIO, platform::io::Op::Write);
    tables.close();
    testsupport::faults().reset();
    EXPECT_EQ(handler.codes(), std::vector<int>{err::kWrite});
    EXPECT_NE(handler.errors[0].description.find("t.dbf"), std::string::npos);
    EXPECT_EQ(headerNumber(readBytes("t.dbf"), 4, 4), c.counted);

    // What the header counts reads back whole.
    tables.use("t");
    ASSERT_EQ(tables.recCount(), c.counted);
    for (std::uint32_t r = 1; r <= c.counted; r += 100) {
      tables.go(r);
      EXPECT_EQ(trim(std::string(tables.rawField(1))), "row " + std::to_string(r));
    }
    tables.close();
  }
}

}  // namespace
}  // namespace platform
