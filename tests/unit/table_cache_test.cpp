// The record cache: blocks leave in least-recently-used order, changed
// blocks reach the file when they leave or at flush, never past the last
// record, and a failed write is reported once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "platform/record_cache.h"
#include "table_fixture.h"

namespace platform {
namespace {

using testing::readBytes;
using testing::writeBytes;

class TableCacheTest : public testing::TableFixture {};

constexpr int kStart = 5;      // bytes before record 1
constexpr int kLength = 4;     // record length
// Blocks of 3 records, at most 2 blocks held.
constexpr std::size_t kBlock = 3 * kLength, kCache = 2 * kBlock;

std::string recordText(int i) {
  char text[8];
  std::snprintf(text, sizeof text, "r%03d", i % 1000);
  return text;
}

TEST_F(TableCacheTest, AppendsAndChangesStreamThroughASmallCache) {
  writeBytes("c.bin", "HEAD!");
  File file = File::open("c.bin", File::Mode::ReadWrite);
  RecordCache cache(file, kStart, kLength, 0, kBlock, kCache);
  for (int i = 0; i < 20; ++i) {
    std::memcpy(cache.append(), recordText(i).data(), kLength);
    // Evicted blocks are written whole, never past the last record.
    EXPECT_LE(file.size(), kStart + kLength * (i + 1));
  }
  EXPECT_EQ(cache.recordCount(), 20u);
  // Read everything back through the cache, change every third record.
  for (std::uint32_t i = 0; i < 20; ++i) {
    char* r = cache.record(i);
    EXPECT_EQ(std::string(r, kLength), recordText(static_cast<int>(i)));
    if (i % 3 == 0) {
      r[0] = 'X';
      cache.markChanged();
    }
  }
  EXPECT_TRUE(cache.flush());
  EXPECT_FALSE(cache.takeWriteFailure());
  std::string expected = "HEAD!";
  for (int i = 0; i < 20; ++i) {
    std::string r = recordText(i);
    if (i % 3 == 0) r[0] = 'X';
    expected += r;
  }
  EXPECT_EQ(readBytes("c.bin"), expected);
}

TEST_F(TableCacheTest, RecordsTheFileDoesNotHoldReadAsBlanks) {
  writeBytes("c.bin", "HEAD!r000r0");
  File file = File::open("c.bin", File::Mode::ReadWrite);
  RecordCache cache(file, kStart, kLength, 3, kBlock, kCache);
  EXPECT_EQ(std::string(cache.record(0), kLength), "r000");
  EXPECT_EQ(std::string(cache.record(1), kLength), "r0  ");
  EXPECT_EQ(std::string(cache.record(2), kLength), "    ");
  EXPECT_TRUE(cache.flush());  // nothing changed: nothing written
  EXPECT_EQ(readBytes("c.bin"), "HEAD!r000r0");
}

TEST_F(TableCacheTest, FailedWriteOfAnEvictedBlockIsReportedOnce) {
  writeBytes("c.bin", "HEAD!");
  File file = File::open("c.bin", File::Mode::ReadWrite);
  RecordCache cache(file, kStart, kLength, 0, kBlock, kCache);
  testsupport::faults().failAt(1, EIO, platform::io::Op::Write);
  for (int i = 0; i < 9; ++i) cache.append();  // the third block evicts the first
  testsupport::faults().reset();
  EXPECT_TRUE(cache.takeWriteFailure());
  EXPECT_FALSE(cache.takeWriteFailure());
}

// After a failed write the header counts only the records the file holds.
TEST_F(TableCacheTest, FailedFlushAtCloseKeepsTheHeaderHonest) {
  ASSERT_TRUE(tables.create("t", {{"a", "C", 3, 0}}));
  tables.use("t");
  for (int i = 0; i < 3; ++i) tables.appendBlank();
  testsupport::faults().failAt(1, EIO, platform::io::Op::Write);  // the block of the three records
  tables.close();
  testsupport::faults().reset();
  EXPECT_EQ(handler.codes(), std::vector<int>{err::kWrite});
  tables.use("t");
  EXPECT_EQ(tables.recCount(), 0u);
  const std::string bytes = readBytes("t.dbf");
  EXPECT_EQ(bytes.size(), 65u);
  EXPECT_EQ(bytes[31], 4);  // the three appends were counted
}


// A file of `count` records r000, r001, ... after the 5-byte start.
void writeRecords(int count) {
  std::string bytes = "HEAD!";
  for (int i = 0; i < count; ++i) bytes += recordText(i);
  writeBytes("c.bin", bytes);
}

// Once the cache is full, a pass in order takes the slot of the block it
// left behind, not the least recently used one: a block changed before the
// pass is still held, unwritten, when the pass is done.
TEST_F(TableCacheTest, PassInOrderLeavesOtherBlocksHeld) {
  writeRecords(30);  // ten blocks
  File file = File::open("c.bin", File::Mode::ReadWrite);
  RecordCache cache(file, kStart, kLength, 30, kBlock, 4 * kBlock);
  cache.record(29)[0] = 'X';
  cache.markChanged();
  for (std::uint32_t i = 0; i < 30; ++i) {
    std::string expected = recordText(static_cast<int>(i));
    if (i == 29) expected[0] = 'X';
    EXPECT_EQ(std::string(cache.record(i), kLength), expected);
  }
  EXPECT_EQ(readBytes("c.bin").substr(kStart + 29 * kLength, kLength), "r029");
  EXPECT_TRUE(cache.flush());
  EXPECT_EQ(readBytes("c.bin").substr(kStart + 29 * kLength, kLength), "X029");
}

// A block that stays in use while a pass goes on in order is not the one
// the pass leaves behind.
TEST_F(TableCacheTest, BlockInUseDuringAPassStaysHeld) {
  writeRecords(30);
  File file = File::open("c.bin", File::Mode::ReadWrite);
  RecordCache cache(file, kStart, kLength, 30, kBlock, 4 * kBlock);
  for (std::uint32_t i : {15, 18, 21}) cache.record(i);  // fill the cache
  for (std::uint32_t i = 3; i < 30; ++i) {
    cache.record(0)[0] = 'X';
    cache.markChanged();
    EXPECT_EQ(std::string(cache.record(i), kLength), recordText(static_cast<int>(i)));
  }
  EXPECT_EQ(readBytes("c.bin").substr(kStart, kLength), "r000");
  EXPECT_TRUE(cache.flush());
  EXPECT_EQ(readBytes("c.bin").substr(kStart, kLength), "X000");
}

// Records noted as filled with one row are loaded from that row, not read
// (here the note and the file differ, so the test sees which one is used);
// once a block of them is written, that block is read from the file again.
TEST_F(TableCacheTest, FilledRowsAreTakenFromTheNoteUntilTheirBlockIsWritten) {
  writeRecords(30);  // ten blocks of three
  File file = File::open("c.bin", File::Mode::ReadWrite);
  RecordCache cache(file, kStart, kLength, 30, kBlock, 2 * kBlock);
  cache.noteFilled(4, 20, std::vector<char>{'n', 'n', 'n', 'n'});  // records 4 to 23
  struct Read {
    std::uint32_t record;
    const char* text;
  };
  // Block 1 (3 to 5) is partly noted: read. Blocks 2 to 6 come from the note.
  for (const Read r : {Read{4, "r004"}, Read{6, "nnnn"}, Read{21, "nnnn"}, Read{24, "r024"}})
    EXPECT_EQ(std::string(cache.record(r.record), kLength), r.text) << r.record;
  cache.record(9)[0] = 'X';  // block 3, written when it leaves
  cache.markChanged();
  for (std::uint32_t i : {27, 0, 3}) cache.record(i);  // three other blocks evict it
  EXPECT_EQ(readBytes("c.bin").substr(kStart + 9 * kLength, 3 * kLength), "Xnnnnnnnnnnn");
  // Block 3 is the file's again; the other noted blocks are not.
  for (const Read r : {Read{9, "Xnnn"}, Read{6, "nnnn"}, Read{12, "nnnn"}, Read{21, "nnnn"}})
    EXPECT_EQ(std::string(cache.record(r.record), kLength), r.text) << r.record;
  // A release forgets the note.
  EXPECT_TRUE(cache.release());
  EXPECT_EQ(std::string(cache.record(6), kLength), "r006");
}

// Filled records that were not written come from their row; a block of
// them goes to the file when it leaves the cache changed, and the rest at
// flush, with the changed blocks, in file order: every byte once.
TEST_F(TableCacheTest, DeferredFilledRecordsReachTheFileOnce) {
  writeRecords(2);
  File file = File::open("c.bin", File::Mode::ReadWrite);
  RecordCache cache(file, kStart, kLength, 2, kBlock, 2 * kBlock);
  cache.deferFilled(13, std::vector<char>{'n', 'n', 'n', 'n'});  // records 2 to 14
  EXPECT_EQ(cache.recordCount(), 15u);
  EXPECT_TRUE(cache.hasChanges());
  EXPECT_EQ(std::string(cache.record(1), kLength), "r001");  // block 0: partly the file's
  EXPECT_EQ(std::string(cache.record(2), kLength), "nnnn");
  const long before = testsupport::faults().count(platform::io::Op::Write);
  cache.record(7)[0] = 'X';  // block 2, written when it leaves
  cache.markChanged();
  for (std::uint32_t i : {9, 12}) cache.record(i);  // blocks 3 and 4 evict blocks 0 and 2
  EXPECT_EQ(testsupport::faults().count(platform::io::Op::Write) - before, 1);
  EXPECT_EQ(readBytes("c.bin"), "HEAD!r000r001" + std::string(4 * kLength, '\0') + "nnnnXnnnnnnn");
  cache.record(13)[0] = 'Y';  // block 4, held
  cache.markChanged();
  EXPECT_TRUE(cache.flush());
  // Deferred block 1, deferred block 3, changed block 4.
  EXPECT_EQ(testsupport::faults().count(platform::io::Op::Write) - before, 4);
  EXPECT_FALSE(cache.hasChanges());
  EXPECT_EQ(readBytes("c.bin"), "HEAD!r000r001" + std::string(5 * kLength, 'n') + "Xnnn" +
                                    std::string(5 * kLength, 'n') + "Ynnnnnnn");
  // Blocks 1 and 3 are the file's now.
  EXPECT_TRUE(cache.release());
  EXPECT_EQ(std::string(cache.record(4), kLength), "nnnn");
  EXPECT_EQ(std::string(cache.record(13), kLength), "Ynnn");
}

}  // namespace
}  // namespace platform
