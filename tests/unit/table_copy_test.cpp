// The copy of a table gives values, not bytes. It takes most records' bytes
// whole, so it is held against the field-by-field copy through the field
// calls on a table of awkward cells: the same file, byte for byte, and the
// same alerts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "platform/numbers.h"
#include "platform/table_file.h"
#include "table_fixture.h"

namespace platform {
namespace {

using testing::ExpectedField;
using testing::expectedTable;
using testing::headerNumber;
using testing::readBytes;
using testing::writeBytes;

class TableCopyTest : public testing::TableFixture {};

// The matrices' cell, narrow and wide whole numbers, decimals, F and a
// character field.
const std::vector<ExpectedField> kFields = {
    {"V1", 'N', 6, 0},  {"N3", 'N', 3, 0}, {"D10", 'N', 10, 6}, {"D8", 'N', 8, 2},
    {"ONE", 'N', 1, 0}, {"W20", 'N', 20, 0}, {"W9", 'N', 9, 0},  {"TXT", 'C', 5, 0},
    {"FL", 'F', 6, 0},  {"D4", 'N', 4, 1},
};

// Texts that a field write would not have left: blanks, leading zeros, a
// point in a whole number, signs, a value too wide for its field, text
// after the number, more digits than a double carries.
const std::vector<std::string> kAwkward = {
    "", "0", "5", "0005", "3.0", "-0", "-5", "+5", "1 2", "abc", "1e3", "\t7", ".5",
    "1e10", "-99999", "000000", "-0.000", "0.123457", "-0.000001", "1.5", "12.345", "-",
    ".", "1e", "-.5", "00", "10", "999999", "1234567890123456", "123456789012345",
    "-12345678901234", "0.1234565", "-0.0000001", "99.95", "2.5", "-2.5",
};

// A field's stored text: right-aligned as written, or left-aligned, or cut.
std::string fitted(const std::string& text, int width, std::mt19937& random) {
  std::string cut = text.substr(0, width);
  const std::string pad(width - cut.size(), ' ');
  return random() % 4 == 0 ? cut + pad : pad + cut;
}

// What the field calls write for a value: the common, canonical cell.
std::string written(double value, const ExpectedField& f) {
  std::string text(f.width, ' ');
  if (!formatFixed(value, f.width, f.decimals, text.data())) text.assign(f.width, ' ');
  return text;
}

// Copies a table of awkward cells in `fields` and compares the copy with
// one made field by field.
void expectCopyByValues(Tables& tables, testing::RecordingAlert& handler,
                        const std::vector<ExpectedField>& fields) {
  std::mt19937 random(11);
  std::vector<std::string> records;
  for (int r = 0; r < 400; ++r) {
    std::string record = r % 37 == 5 ? "*" : " ";  // some deleted: the copy's are not
    for (const ExpectedField& f : fields) {
      if (f.type == 'C') {
        record += fitted(kAwkward[random() % kAwkward.size()], f.width, random);
      } else if (random() % 3 == 0) {
        record += fitted(kAwkward[random() % kAwkward.size()], f.width, random);
      } else {
        const double value = random() % 2 ? 0.0 : static_cast<int>(random() % 2000) - 500;
        record += written(f.decimals ? value / 7 : value, f);
      }
    }
    records.push_back(record);
  }
  writeBytes("src.dbf", expectedTable(fields, records, 1));

  tables.use("src");
  tables.copyTo("copy");
  EXPECT_TRUE(tables.eof());
  const std::vector<RuntimeError> copyAlerts = handler.errors;
  handler.errors.clear();

  // The copy made by hand: every field of a new record written with the
  // value of the source's field.
  std::vector<FieldSpec> specs;
  for (const ExpectedField& f : fields) specs.push_back({f.name, std::string(1, f.type), f.width, f.decimals});
  ASSERT_TRUE(tables.create("ref", specs));
  tables.select(2);
  tables.use("ref");
  for (std::uint32_t r = 1; r <= records.size(); ++r) {
    tables.select(1);
    tables.go(r);
    std::vector<Value> values;
    for (int p = 1; p <= static_cast<int>(fields.size()); ++p)
      values.push_back(fields[p - 1].type == 'C' ? Value::character(std::string(tables.rawField(p)))
                                                  : Value::numeric(Number{tables.getNumber(p), 0, 0}));
    tables.select(2);
    tables.appendBlank();
    for (int p = 1; p <= static_cast<int>(fields.size()); ++p) tables.replace(p, values[p - 1]);
  }
  tables.closeAll();

  ASSERT_EQ(copyAlerts.size(), handler.errors.size());
  for (std::size_t i = 0; i < copyAlerts.size(); ++i) {
    EXPECT_EQ(copyAlerts[i].code, handler.errors[i].code);
    EXPECT_EQ(copyAlerts[i].description, handler.errors[i].description);
  }
  EXPECT_FALSE(copyAlerts.empty());  // "1e10" overflows its field
  const std::string copy = readBytes("copy.dbf"), reference = readBytes("ref.dbf");
  ASSERT_EQ(copy.size(), reference.size());
  EXPECT_TRUE(copy == reference);  // whole files; too long to print
  // Some cells came across as stored, others were written anew.
  const std::size_t first = 32 + 32 * fields.size() + 1;
  EXPECT_NE(copy.substr(first), readBytes("src.dbf").substr(first));
}

TEST_F(TableCopyTest, CopyGivesWhatWritingEveryValueGives) {
  expectCopyByValues(tables, handler, kFields);
}

// A field too narrow for its decimals has no text that a write leaves
// ("0.00" does not fit 2 characters): every cell of it is written anew.
TEST_F(TableCopyTest, FieldWithoutCanonicalTextIsAlwaysWritten) {
  std::vector<ExpectedField> fields = kFields;
  fields.insert(fields.begin() + 3, {"TIGHT", 'N', 2, 2});
  expectCopyByValues(tables, handler, fields);
}

// Fields that do not line up (a name given twice) are copied field by
// field: the second field takes the value of the first of its name.
TEST_F(TableCopyTest, RepeatedNameTakesTheFirstFieldOfThatName) {
  writeBytes("src.dbf", expectedTable({{"A", 'N', 3, 0}, {"A", 'N', 3, 0}}, {"  12  7", " 005  9"}, 1));
  tables.use("src");
  tables.copyTo("copy");
  EXPECT_EQ(handler.codes(), std::vector<int>{313});  // the repeated name, made after Ignore
  tables.close();
  EXPECT_EQ(readBytes("copy.dbf"),
            expectedTable({{"A", 'N', 3, 0}, {"A", 'N', 3, 0}}, {"  12 12", "   5  5"}, 5));
}

// A large table goes across in runs of about 1 MiB (1041 records of 1007
// bytes): runs as stored are copied by the kernel, the others mended. A run
// whose write fails is reported, the runs after it are still written, and
// the header counts only the records before it.
TEST_F(TableCopyTest, LargeTableGoesAcrossInRunsAndAFailedRunIsNotCounted) {
  const std::vector<ExpectedField> fields = {{"T", 'C', 1000, 0}, {"V1", 'N', 6, 0}};
  std::vector<std::string> source, copied;
  for (int r = 0; r < 2500; ++r) {
    const std::string text(1000, static_cast<char>('a' + r % 26));
    const bool odd = r == 1500, deleted = r == 2200;  // in the second and the third run
    source.push_back((deleted ? "*" : " ") + text + (odd ? "  0005" : "     0"));
    copied.push_back(" " + text + (odd ? "     5" : "     0"));
  }
  writeBytes("src.dbf", expectedTable(fields, source, 1));
  const std::uint8_t counter = foldChangeCounter(1, countRecordWrites(0, 2 * 2500));
  const std::string whole = expectedTable(fields, copied, counter);
  const std::size_t header = 32 + 32 * fields.size() + 1;
  // The first run is copied by the kernel; the other two are mended and
  // written (the new file's header is the first write).
  struct Case {
    long failing;  // 0: none
    platform::io::Op kind;
    std::uint32_t counted;
  };
  using platform::io::Op;
  for (const Case c : {Case{0, Op::Write, 2500}, Case{1, Op::Copy, 0}, Case{2, Op::Write, 1041},
                       Case{3, Op::Write, 2082}}) {
    SCOPED_TRACE(c.failing);
    handler.errors.clear();
    tables.use("src");
    testsupport::faults().failAt(c.failing, EIO, c.kind);
    tables.copyTo("copy");
    testsupport::faults().reset();
    EXPECT_TRUE(tables.eof());
    tables.close();
    const std::string copy = readBytes("copy.dbf");
    if (c.failing == 0) {
      EXPECT_TRUE(handler.errors.empty());
      EXPECT_TRUE(copy == whole);  // too long to print
      continue;
    }
    EXPECT_EQ(handler.codes(), std::vector<int>{err::kWrite});
    EXPECT_NE(handler.errors[0].description.find("copy.dbf"), std::string::npos);
    EXPECT_EQ(headerNumber(copy, 4, 4), c.counted);
    // The counted records and the runs after the failed one are in place.
    const std::size_t lost = static_cast<std::size_t>(c.counted) * 1007, run = 1041 * 1007;
    EXPECT_TRUE(copy.substr(header, lost) == whole.substr(header, lost));
    const std::size_t after = std::min(header + lost + run, copy.size());
    EXPECT_TRUE(copy.substr(after) == whole.substr(after, copy.size() - after));
  }
}

// A source that the caller knows to hold every field as the copy writes it
// goes across without being read: the same bytes, the same counter, and a
// failed run is reported and not counted, as when every run is read.
TEST_F(TableCopyTest, SourceKnownAsWrittenGivesTheSameCopy) {
  const std::vector<ExpectedField> fields = {{"T", 'C', 1000, 0}, {"V1", 'N', 6, 0}};
  std::vector<std::string> records;
  for (int r = 0; r < 2500; ++r)
    records.push_back(" " + std::string(1000, static_cast<char>('a' + r % 26)) + "   " +
                      std::to_string(100 + r % 900));
  writeBytes("src.dbf", expectedTable(fields, records, 1));
  const std::string whole =
      expectedTable(fields, records, foldChangeCounter(1, countRecordWrites(0, 2 * 2500)));
  const std::size_t header = 32 + 32 * fields.size() + 1;
  // Every run is as stored, and copied by the kernel.
  for (const bool known : {false, true}) {
    for (const long failingCopy : {0L, 2L}) {
      SCOPED_TRACE(::testing::Message() << "known " << known << ", failing copy " << failingCopy);
      handler.errors.clear();
      tables.use("src");
      testsupport::faults().failAt(failingCopy, EIO, platform::io::Op::Copy);
      tables.copyTo("copy", known);
      testsupport::faults().reset();
      tables.close();
      const std::string copy = readBytes("copy.dbf");
      if (failingCopy == 0) {
        EXPECT_TRUE(handler.errors.empty());
        EXPECT_TRUE(copy == whole);  // too long to print
        continue;
      }
      EXPECT_EQ(handler.codes(), std::vector<int>{err::kWrite});
      EXPECT_EQ(headerNumber(copy, 4, 4), 1041u);
      const std::size_t kept = 1041 * 1007, after = header + 2 * 1041 * 1007;
      EXPECT_TRUE(copy.substr(header, kept) == whole.substr(header, kept));
      EXPECT_TRUE(copy.substr(after) == whole.substr(after));
    }
  }
}

}  // namespace
}  // namespace platform
