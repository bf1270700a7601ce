// The table file's bytes: the header at creation and at close, the change
// counter, the version byte, and what a damaged file does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "platform/table_file.h"
#include "table_fixture.h"

namespace platform {
namespace {

using testing::expectedTable;
using testing::readBytes;
using testing::writeBytes;

class TableFileTest : public testing::TableFixture {};

TEST_F(TableFileTest, EmptyStructureTableIsItsHeaderOnly) {
  tables.createStructure("temp");
  EXPECT_TRUE(tables.used());
  EXPECT_TRUE(tables.eof());
  EXPECT_EQ(tables.recno(), 1u);
  tables.close();
  const std::string bytes = readBytes("temp.dbf");
  EXPECT_EQ(bytes.size(), 161u);
  EXPECT_EQ(bytes, expectedTable(testing::kStructureTableFields, {}, 1));
  EXPECT_TRUE(handler.errors.empty());
}

TEST_F(TableFileTest, TableWithoutFieldsIs33Bytes) {
  ASSERT_TRUE(tables.create("none", {}));
  EXPECT_EQ(readBytes("none.dbf"), expectedTable({}, {}, 1));
  tables.use("none");
  EXPECT_TRUE(tables.used());
  EXPECT_EQ(tables.fieldCount(), 0);
  EXPECT_TRUE(tables.appendBlank());
  tables.close();
  EXPECT_EQ(readBytes("none.dbf"), expectedTable({}, {" "}, 2));
}

TEST_F(TableFileTest, AppendsAndWriteBacksAdvanceTheCounter) {
  ASSERT_TRUE(tables.create("t", {{"n", "N", 6, 0}, {"c", "C", 3, 0}}));
  tables.use("t");
  tables.appendBlank();                                 // 1: append
  tables.replace("N", Value::numeric({3, 0, 0}));
  tables.appendBlank();                                 // 2: write-back, 3: append
  tables.replace("c", Value::character("ab"));
  tables.replace("c", Value::character("xyz"));         // one record, one write-back
  tables.goTop();                                       // 4: write-back
  tables.goBottom();                                    // nothing changed
  tables.close();
  EXPECT_EQ(readBytes("t.dbf"),
            expectedTable({{"N", 'N', 6, 0}, {"C", 'C', 3, 0}},
                          {"      3   ", "       xyz"}, 1 + 4));
}

TEST_F(TableFileTest, CounterArithmetic) {
  struct Case {
    int pending;        // record writes since the header was written
    int counterBefore;  // byte 31 before the close
    int counterAfter;
  };
  const Case cases[] = {
      {1, 1, 2},     {4, 1, 5},     {2, 100, 102},
      {254, 1, 255},  // 255 is above 254: no correction
      {255, 1, 2},    // 256 mod 256 = 0 is not above 255: 2 more
      {256, 1, 3},    // the pending count went on at 2 after 255
      {257, 1, 4},
      {510, 1, 3},    // the pending count wrapped twice: 255, 2 .. 255, 2
      {1, 255, 2},    // 0 is not above 1
      {2, 254, 2},    // 0 -> 2
      {3, 254, 3},    // 1 is not above 3 -> 3
  };
  for (const auto& c : cases) {
    std::uint8_t pending = 0;
    for (int i = 0; i < c.pending; ++i) pending = countRecordWrite(pending);
    EXPECT_EQ(foldChangeCounter(static_cast<std::uint8_t>(c.counterBefore), pending), c.counterAfter)
        << c.pending << " writes on " << c.counterBefore;
  }
  // Many writes at once count as the same writes one by one.
  for (int start : {0, 1, 100, 254, 255}) {
    std::uint8_t oneByOne = static_cast<std::uint8_t>(start);
    for (int writes = 0; writes < 1200; ++writes) {
      ASSERT_EQ(countRecordWrites(static_cast<std::uint8_t>(start), writes), oneByOne)
          << writes << " writes from " << start;
      oneByOne = countRecordWrite(oneByOne);
    }
  }
  // The pending count never returns to 0 or 1 once it wrapped.
  std::uint8_t pending = 0;
  for (int i = 0; i < 2000; ++i) {
    pending = countRecordWrite(pending);
    if (i >= 255) {
      EXPECT_GE(pending, 2);
    }
  }
}

TEST_F(TableFileTest, CounterWrapsPast255InAFile) {
  ASSERT_TRUE(tables.create("w", {{"N", "N", 1, 0}}));
  tables.use("w");
  for (int i = 0; i < 255; ++i) tables.appendBlank();
  tables.close();
  std::string bytes = readBytes("w.dbf");
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[31]), 2);  // (1 + 255) mod 256 = 0, +2
  EXPECT_EQ(bytes, expectedTable({{"N", 'N', 1, 0}}, std::vector<std::string>(255, "  "), 2));

  tables.use("w");
  for (int i = 0; i < 256; ++i) tables.appendBlank();  // pending 255, then 2
  tables.close();
  EXPECT_EQ(static_cast<std::uint8_t>(readBytes("w.dbf")[31]), 4);  // 2 + 2 = 4 > 2
}

// Rows appended as copies of the current row give the file that appending
// each row and writing its fields gives, change counter included: two
// record writes a row after field writes, one after none.
TEST_F(TableFileTest, FilledRowsAreWhatAppendingAndWritingEachRowGives) {
  const std::vector<testing::ExpectedField> fields = {{"V1", 'N', 6, 0}, {"V2", 'N', 6, 0}};
  for (const bool written : {true, false}) {
    SCOPED_TRACE(written);
    for (const char* name : {"filled", "byhand"}) {
      deleteFile(std::string(name) + ".dbf");
      ASSERT_TRUE(tables.create(name, {{"V1", "N", 6, 0}, {"V2", "N", 6, 0}}));
      tables.use(name);
      const int rows = name == std::string("filled") ? 1 : 601;
      for (int r = 0; r < rows; ++r) {
        tables.appendBlank();
        if (!written) continue;
        tables.replaceNumber(1, 0);
        tables.replaceNumber(2, 7);
      }
      if (rows == 1) {
        EXPECT_TRUE(tables.appendFilled(600));
      }
      EXPECT_EQ(tables.recno(), 601u);
      tables.close();
    }
    const std::vector<std::string> records(601, written ? "      0     7" : "             ");
    const std::uint8_t counter = foldChangeCounter(1, countRecordWrites(0, written ? 1202 : 601));
    EXPECT_EQ(readBytes("filled.dbf"), expectedTable(fields, records, counter));
    EXPECT_EQ(readBytes("byhand.dbf"), readBytes("filled.dbf"));
  }
  EXPECT_TRUE(handler.errors.empty());
}

// Ten N(6,0) fields: records of 61 bytes, 4297 to a block of the cache.
const std::vector<testing::ExpectedField> kTenCells = {
    {"V1", 'N', 6, 0}, {"V2", 'N', 6, 0}, {"V3", 'N', 6, 0}, {"V4", 'N', 6, 0},
    {"V5", 'N', 6, 0}, {"V6", 'N', 6, 0}, {"V7", 'N', 6, 0}, {"V8", 'N', 6, 0},
    {"V9", 'N', 6, 0}, {"V10", 'N', 6, 0}};
constexpr std::int64_t kTenCellsHeader = 32 * 10 + 33, kTenCellsRecord = 61;
// A cell's text: the number right-aligned in 6.
std::string cellText(int value) {
  const std::string digits = std::to_string(value);
  return std::string(6 - digits.size(), ' ') + digits;
}

std::string zeroRow() {
  std::string row = " ";
  for (int c = 0; c < 10; ++c) row += cellText(0);
  return row;
}

// NAME.dbf with kTenCells and `rows` rows of zeros: the first filled cell
// by cell, the others as copies of it. Left open in the current area.
void makeZeroRows(Tables& tables, const char* name, std::uint32_t rows) {
  deleteFile(std::string(name) + ".dbf");
  std::vector<FieldSpec> fields;
  for (const auto& f : kTenCells) fields.push_back({f.name, "N", f.width, f.decimals});
  ASSERT_TRUE(tables.create(name, fields));
  tables.use(name);
  ASSERT_TRUE(tables.appendBlank());
  for (int c = 1; c <= 10; ++c) tables.replaceNumber(c, 0);
  ASSERT_TRUE(tables.appendFilled(rows - 1));
}

// Filled rows are written once: those the file has room set aside for go
// with their block when it is changed, or at the close, in file order; where
// no room can be set aside they go at once. Both give the same file.
TEST_F(TableFileTest, FilledRowsWrittenLaterOrAtOnceGiveTheSameFile) {
  constexpr std::uint32_t kRows = 20000;  // five blocks, two runs of 1 MiB
  struct Change {
    std::uint32_t row;
    int cell;
    int value;
  };
  // Blocks 0, 1 and 3 changed, 2 and 4 not.
  const Change changes[] = {{1, 1, 5}, {2, 10, 7}, {4300, 3, 12}, {13000, 5, 1}, {13001, 5, 2}};
  std::vector<std::string> records(kRows, zeroRow());
  for (const Change& c : changes) records[c.row - 1].replace(1 + 6 * (c.cell - 1), 6, cellText(c.value));
  // Two record writes a row (its append and its fields), one more for each
  // row changed.
  const std::uint8_t counter =
      foldChangeCounter(1, countRecordWrites(0, 2 * kRows + std::size(changes)));
  const std::string expected = expectedTable(kTenCells, records, counter);

  for (const bool atOnce : {false, true}) {
    SCOPED_TRACE(atOnce ? "at once" : "later");
    // A file system that sets no room aside: every copy is written at once.
    if (atOnce) testsupport::faults().failAt(1, EOPNOTSUPP, platform::io::Op::Reserve);
    makeZeroRows(tables, "f", kRows);
    // Nothing of the copies is on the file yet, or all of them are.
    EXPECT_EQ(fileSize("f.dbf"),
              kTenCellsHeader + (atOnce ? kRows : 1) * kTenCellsRecord);
    for (const Change& c : changes) {
      tables.go(c.row);
      tables.replaceNumber(c.cell, c.value);
    }
    tables.close();
    testsupport::faults().reset();
    EXPECT_EQ(readBytes("f.dbf"), expected);
  }
  EXPECT_TRUE(handler.errors.empty());
}

// A write of filled rows at the close that fails all the same (here past
// the process's limit on the size of a file) is a failed write: the alert
// names the table, and the header counts only the rows before the first
// that did not reach the file.
TEST_F(TableFileTest, FailedWriteOfFilledRowsAtTheCloseKeepsTheHeaderHonest) {
  makeZeroRows(tables, "f", 20000);
  ASSERT_EQ(fileSize("f.dbf"), kTenCellsHeader + kTenCellsRecord);  // written later
  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &was), 0);
  rlimit limited = was;
  limited.rlim_cur = static_cast<rlim_t>(kTenCellsHeader + 100 * kTenCellsRecord);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  tables.close();
  ::setrlimit(RLIMIT_FSIZE, &was);
  ::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(handler.codes(), std::vector<int>{err::kWrite});
  EXPECT_NE(handler.errors[0].description.find("f.dbf"), std::string::npos);
  const std::string bytes = readBytes("f.dbf");
  EXPECT_EQ(testing::headerNumber(bytes, 4, 4), 1u);
  // The first row, written when the copies were made, reads back.
  tables.use("f");
  ASSERT_EQ(tables.recCount(), 1u);
  EXPECT_EQ(std::string(tables.rawField(10)), "     0");
}

TEST_F(TableFileTest, OpenAndCloseWithoutWritesKeepsTheFile) {
  // A header from another day and a non-zero reserved area must survive.
  std::string bytes = expectedTable({{"A", 'C', 2, 0}, {"B", 'N', 3, 1}}, {" xy1.5", " zz   "}, 77);
  bytes[1] = 99;
  bytes[2] = 1;
  bytes[3] = 2;
  bytes[20] = 'r';
  writeBytes("old.dbf", bytes);
  tables.use("old");
  ASSERT_TRUE(tables.used());
  for (tables.goTop(); !tables.eof(); tables.skip()) {
    tables.get("a");
    tables.get("b");
  }
  tables.go(2);
  tables.goBottom();
  tables.close();
  EXPECT_EQ(readBytes("old.dbf"), bytes);
}

TEST_F(TableFileTest, CloseRewritesOnlyCountDateAndCounter) {
  std::string bytes = expectedTable({{"A", 'C', 2, 0}}, {" xy"}, 9);
  bytes[1] = 99;
  bytes[20] = 'r';
  writeBytes("old.dbf", bytes);
  tables.use("old");
  tables.replace("A", Value::character("qq"));
  tables.close();
  std::string expected = expectedTable({{"A", 'C', 2, 0}}, {" qq"}, 10);
  expected[20] = 'r';
  EXPECT_EQ(readBytes("old.dbf"), expected);
}

TEST_F(TableFileTest, VersionBytes) {
  struct Case {
    std::uint8_t version;
    bool opens;
    std::vector<int> alerts;
    bool warned;
  };
  const Case cases[] = {
      {0x03, true, {}, false},        {0x83, false, {101}, false},  // no .dbt beside it
      {0x23, true, {}, false},        {0xB3, false, {101}, false},
      {0x30, false, {326}, false},    {0x04, true, {}, true},
      {0x05, true, {}, true},         {0x8B, true, {901}, true},
      {0xF5, true, {}, true},         {0x02, false, {326}, false},
      {0x43, false, {326}, false},    {0x07, false, {326}, false},
  };
  for (const auto& c : cases) {
    handler.errors.clear();
    std::size_t warningsBefore = alert.warnings().size();
    writeBytes("v.dbf", expectedTable({{"A", 'C', 2, 0}}, {" ab"}, 1, c.version));
    tables.use("v");
    EXPECT_EQ(tables.used(), c.opens) << std::hex << int(c.version);
    EXPECT_EQ(handler.codes(), c.alerts) << std::hex << int(c.version);
    EXPECT_EQ(alert.warnings().size() > warningsBefore, c.warned) << std::hex << int(c.version);
    if (c.opens) {
      EXPECT_EQ(tables.get("A").text, "ab");
    }
    tables.close();
  }
  handler.errors.clear();
  writeBytes("v.dbf", expectedTable({{"A", 'C', 2, 0}}, {}, 1, 0x30));
  tables.use("v");
  ASSERT_EQ(handler.errors.size(), 1u);
  EXPECT_EQ(handler.errors[0].description, "the file has 0x30 as version code");
  EXPECT_FALSE(tables.used());
  EXPECT_EQ(handler.errors[0].warning, false);
}

TEST_F(TableFileTest, MemoFlagOpensWithItsCompanion) {
  writeBytes("m.dbf", expectedTable({{"A", 'C', 2, 0}}, {" ab"}, 1, 0x83));
  writeBytes("m.dbt", "");
  tables.use("m");
  EXPECT_TRUE(tables.used());
  EXPECT_TRUE(handler.errors.empty());
}

TEST_F(TableFileTest, DbaseFourMemoIsAWarningAlert) {
  writeBytes("m.dbf", expectedTable({{"A", 'C', 2, 0}, {"M", 'M', 10, 0}}, {" ab          "}, 1, 0x8B));
  tables.use("m");
  ASSERT_EQ(handler.errors.size(), 1u);
  EXPECT_TRUE(handler.errors[0].warning);
  EXPECT_EQ(tables.fieldCount(), 2);
  EXPECT_EQ(tables.get("A").text, "ab");
  // A memo field of a dBASE IV table cannot be used.
  handler.errors.clear();
  tables.get("M");
  EXPECT_EQ(handler.codes(), std::vector<int>{306});
}

TEST_F(TableFileTest, MissingTableLeavesTheAreaEmptySilently) {
  ASSERT_TRUE(tables.create("t", {{"A", "C", 2, 0}}));
  tables.use("t");
  ASSERT_TRUE(tables.used());
  tables.use("missing");
  EXPECT_FALSE(tables.used());
  EXPECT_TRUE(handler.errors.empty());
  EXPECT_TRUE(tables.eof());
  EXPECT_EQ(tables.recno(), 0u);
  EXPECT_EQ(tables.recCount(), 0u);
  EXPECT_EQ(tables.fieldCount(), 0);
  EXPECT_EQ(tables.fieldName(1), "");
  EXPECT_FALSE(tables.found());
  EXPECT_FALSE(tables.appendBlank());
  tables.close();
  EXPECT_TRUE(handler.errors.empty());
}

// A table that is there but cannot be opened brings the alert with the
// system's reason; the area stays empty, and its later alert says which
// table it was to hold and why. A missing table stays silent until then.
TEST_F(TableFileTest, TableThatCannotBeOpenedIsReported) {
  ASSERT_TRUE(tables.create("t", {{"A", "C", 2, 0}}));
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::vector<int> openAlert;  // codes raised by the open
    std::string reason;
  };
  int holder = -1;  // another open of t.dbf that holds its lock
  const std::vector<Case> cases = {
      {"locked by another process",
       [&] {
         holder = ::open("t.dbf", O_RDONLY | O_CLOEXEC);
         ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
       },
       {101}, "t.dbf: locked by another process"},
      {"a directory", [] { std::filesystem::create_directory("d.dbf"); }, {101},
       "d.dbf: is a directory"},
      {"missing", [] {}, {}, "missing.dbf: no such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    handler.errors.clear();
    c.prepare();
    const std::string name = c.reason.substr(0, c.reason.find('.'));
    tables.use(name);
    EXPECT_FALSE(tables.used());
    ASSERT_EQ(handler.codes(), c.openAlert);
    if (!c.openAlert.empty()) {
      EXPECT_EQ(handler.errors[0].description, "open error;" + c.reason);
    }
    handler.errors.clear();
    tables.goTop();
    ASSERT_EQ(handler.codes(), std::vector<int>{322});
    EXPECT_EQ(handler.errors[0].description, "in work area 1;" + c.reason);
    if (holder >= 0) ::close(holder);
    holder = -1;
  }
  // Once the lock is gone the table opens; an area closed on purpose says
  // nothing of an earlier failure.
  tables.use("t");
  EXPECT_TRUE(tables.used());
  tables.use("missing");
  tables.close();
  handler.errors.clear();
  tables.skip();
  ASSERT_EQ(handler.codes(), std::vector<int>{322});
  EXPECT_EQ(handler.errors[0].description, "in work area 1");
}

TEST_F(TableFileTest, NoEndOfFileByteIsWritten) {
  ASSERT_TRUE(tables.create("t", {{"A", "C", 1, 0}}));
  EXPECT_EQ(readBytes("t.dbf").size(), 65u);
  tables.use("t");
  tables.appendBlank();
  tables.close();
  EXPECT_EQ(readBytes("t.dbf").size(), 67u);
}

// big.dbf: records of 65535 bytes (one field of 65534), of which kFits
// reach the size limit; `records` of them in the file. The file is sparse:
// it costs no disk.
constexpr std::uint32_t kRecordLength = 65535;
constexpr std::int64_t kHeader = 65;
constexpr std::uint32_t kFits = (0x7FFFFFFF - kHeader) / kRecordLength;  // 32768

void writeBigTable(std::uint32_t records) {
  std::string header = expectedTable({{"BIG", 'C', 65534, 0}}, {}, 1);
  testing::putLE(header, 4, records, 4);
  writeBytes("big.dbf", header);
  ASSERT_EQ(::truncate("big.dbf", kHeader + std::int64_t{records} * kRecordLength), 0);
}

// The file never passes 2^31 - 1 bytes: the append that would is refused.
TEST_F(TableFileTest, AppendStopsAtTheSizeLimit) {
  writeBigTable(kFits - 1);
  tables.use("big");
  ASSERT_EQ(tables.recCount(), kFits - 1);
  EXPECT_TRUE(tables.appendBlank());  // the last one that fits
  EXPECT_FALSE(tables.appendBlank());
  ASSERT_EQ(handler.codes(), std::vector<int>{err::kAppendLimit});
  EXPECT_EQ(tables.recCount(), kFits);
  EXPECT_EQ(tables.recno(), kFits);
  tables.close();
  EXPECT_EQ(fileSize("big.dbf"), kHeader + std::int64_t{kFits} * kRecordLength);
  EXPECT_LE(fileSize("big.dbf"), 0x7FFFFFFF);
  File file = File::open("big.dbf", File::Mode::Read);
  std::uint8_t count[4] = {};
  ASSERT_EQ(file.readAt(4, count, 4).bytes, 4u);
  EXPECT_EQ(count[0] | count[1] << 8 | count[2] << 16 | count[3] << 24, static_cast<int>(kFits));
}

// Room for records known in advance: granted whole while it fits, else
// error 104 at once and, after Ignore, the number that fits; nothing is
// appended either way.
TEST_F(TableFileTest, ReservingPastTheSizeLimitIsRefusedAtOnce) {
  writeBigTable(kFits - 3);

  EXPECT_EQ(tables.reserveRecords(5), 0);  // no table: nothing, silently
  tables.use("big");
  const std::pair<double, double> cases[] = {{0, 0}, {3, 3}, {4, 3}, {1e12, 3}};
  std::size_t alerts = 0;
  for (const auto& [asked, granted] : cases) {
    EXPECT_EQ(tables.reserveRecords(asked), granted) << asked;
    if (asked > granted) ++alerts;
    EXPECT_EQ(handler.errors.size(), alerts) << asked;
  }
  EXPECT_EQ(handler.codes(), std::vector<int>(alerts, err::kAppendLimit));
  EXPECT_EQ(tables.recCount(), kFits - 3);
  EXPECT_EQ(fileSize("big.dbf"), kHeader + std::int64_t{kFits - 3} * kRecordLength);
}

// A header whose lengths lie: the damaged-table alert, and after Ignore the
// table is what is really there; or refused.
TEST_F(TableFileTest, HeaderThatLiesIsClippedOrRefused) {
  const std::string good =
      expectedTable({{"A", 'C', 2, 0}, {"B", 'N', 3, 0}}, {" ab  1", " cd  2", " ef  3"}, 1);

  // More records claimed than the file holds; the last one cut short.
  std::string bytes = good.substr(0, good.size() - 2);
  testing::putLE(bytes, 4, 1000, 4);
  writeBytes("t.dbf", bytes);
  tables.use("t");
  ASSERT_TRUE(tables.used());
  ASSERT_EQ(handler.codes(), std::vector<int>{326});
  EXPECT_EQ(handler.errors[0].description,
            "t.dbf:;damaged table: the header counts 1000 records, the file holds 2");
  EXPECT_EQ(tables.recCount(), 2u);
  tables.goBottom();
  EXPECT_EQ(tables.get("B").number.value, 2);
  tables.close();
  EXPECT_EQ(readBytes("t.dbf"), bytes);  // nothing was written

  // Damage that leaves a table, and the state after Ignore; more records
  // than the header counts is what an abrupt end leaves, without a word.
  struct Damage {
    const char* name;
    std::function<void(std::string&)> change;
    std::string alert;  // "" for none
    std::uint32_t records;
    int fields;
  };
  const std::vector<Damage> damages = {
      {"record length that leaves fewer records than counted",
       [](std::string& b) { testing::putLE(b, 10, 65535, 2); },
       "t.dbf:;damaged table: the header counts 3 records, the file holds 0", 0, 2},
      {"field past the record, dropped with those after it",
       [](std::string& b) { b[32 + 16] = 9; },  // A: width 9 in a record of 6
       "t.dbf:;damaged table: field 1 runs past the record of 6 bytes", 3, 0},
      {"more records than counted", [](std::string& b) { testing::putLE(b, 4, 2, 4); }, "", 2, 2},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    handler.errors.clear();
    bytes = good;
    d.change(bytes);
    writeBytes("t.dbf", bytes);
    tables.use("t");
    ASSERT_TRUE(tables.used());
    std::vector<std::string> alerts;
    for (const auto& e : handler.errors) alerts.push_back(e.description);
    EXPECT_EQ(alerts, d.alert.empty() ? std::vector<std::string>{} : std::vector<std::string>{d.alert});
    EXPECT_EQ(tables.recCount(), d.records);
    EXPECT_EQ(tables.fieldCount(), d.fields);
    tables.close();
  }

  // Header length beyond the file, and too small: refused.
  for (std::uint32_t headerLength : {5000u, 20u}) {
    handler.errors.clear();
    bytes = good;
    testing::putLE(bytes, 8, headerLength, 2);
    writeBytes("t.dbf", bytes);
    tables.use("t");
    EXPECT_FALSE(tables.used());
    EXPECT_EQ(handler.codes(), std::vector<int>{326});
  }

  // Record length 0: refused.
  handler.errors.clear();
  bytes = good;
  testing::putLE(bytes, 10, 0, 2);
  writeBytes("t.dbf", bytes);
  tables.use("t");
  EXPECT_FALSE(tables.used());
  EXPECT_EQ(handler.codes(), std::vector<int>{326});
}

// Every prefix of a valid table opens cleanly or is refused, and reading
// all of what opened stays within the file.
TEST_F(TableFileTest, EveryPrefixOpensOrIsRefused) {
  const std::string good =
      expectedTable({{"A", 'C', 2, 0}, {"B", 'N', 3, 0}}, {" ab  1", " cd  2", " ef  3"}, 1);
  for (std::size_t length = 0; length <= good.size(); ++length) {
    writeBytes("p.dbf", good.substr(0, length));
    tables.use("p");
    if (!tables.used()) continue;
    EXPECT_LE(32 + 32 * tables.fieldCount() + 1 + 6 * tables.recCount(), length);
    for (tables.goTop(); !tables.eof(); tables.skip())
      for (int f = 1; f <= tables.fieldCount(); ++f) tables.get(f);
    tables.close();
    EXPECT_EQ(readBytes("p.dbf"), good.substr(0, length));
  }
}

}  // namespace
}  // namespace platform
