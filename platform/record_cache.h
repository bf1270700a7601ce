// A bounded write-back cache of a table's records. Records are kept in
// blocks of whole records (about 256 KiB each, at most about 32 MiB per
// table); the least recently used block goes when room is needed, and a
// changed block reaches the file when it goes or at flush(). Once the cache
// is full, a pass that moves on block by block streams through two blocks,
// the one it is on and the one before: they stay in the processor's cache,
// and the other blocks stay for the next pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class File;

class RecordCache {
 public:
  static constexpr std::size_t kBlockBytes = 256 * 1024;
  static constexpr std::size_t kCacheBytes = 32 * 1024 * 1024;
  // Readable bytes (blanks) after every record, for reads of a last field
  // that load a whole word.
  static constexpr std::size_t kSlackBytes = 8;

  // `dataStart` is the offset of record 1 (the header length). A block
  // holds at least one record, the cache at least two blocks.
  RecordCache(File& file, std::int64_t dataStart, std::uint32_t recordLength,
              std::uint32_t recordCount, std::size_t blockBytes = kBlockBytes,
              std::size_t cacheBytes = kCacheBytes);

  std::uint32_t recordCount() const { return recordCount_; }

  // The bytes of a record (0-based index below recordCount()), read from
  // the file on first use. The pointer stays valid until the next call of
  // record() or append().
  char* record(std::uint32_t index);
  // Marks the block of the record that record() or append() returned last
  // as changed, so that it is written when it leaves the cache.
  void markChanged() { slots_[lastSlot_].dirty = true; }
  // A new last record, all blanks, counted at once; it reaches the file
  // with its block.
  char* append();

  // True while a changed block, or a filled record that deferFilled took,
  // has not reached the file.
  bool hasChanges() const;
  // Writes every changed block and every deferred filled record and lets
  // every block go, so that records written to the file past the last one,
  // not through the cache, can be taken. False when a write failed.
  bool release();
  // Takes `count` records that were written to the file past the last one,
  // not through the cache, which holds no block (release()); the first of
  // them whose bytes failed to reach the file is `firstLost` (count and
  // beyond when none failed).
  void adoptWritten(std::uint32_t count, std::uint32_t firstLost);

  // Records [first, first + count) were just written to the file, past the
  // cache (release()), each as the bytes of `row`: until a block made of
  // them alone is written again, loading it copies `row` instead of reading
  // the file.
  void noteFilled(std::uint32_t first, std::uint32_t count, std::vector<char> row);
  // Takes `count` new last records, each the bytes of `row`, that have not
  // been written (the file has room set aside for them, File::setAside):
  // the cache, which holds no block (release()), serves them from `row`; a
  // block of them reaches the file with its changes when it leaves the
  // cache, and the others at flush(), in large writes.
  void deferFilled(std::uint32_t count, std::vector<char> row);

  // Writes every changed block and every deferred filled record, in file
  // order, and never past the last record. False when a write failed.
  bool flush();
  // True once after a write of an evicted block failed (the block's
  // changes are lost; the caller reports it, with the file's lastErrno()).
  bool takeWriteFailure();
  // True once after a read of records failed: they read as blanks, and the
  // caller reports it, with the file's lastErrno().
  bool takeReadFailure();
  // The index of the first record whose block failed to reach the file
  // (recordCount() and beyond when none did). A header must not count it or
  // any record after it: their bytes may never have been written.
  std::uint32_t firstLostRecord() const { return firstLost_; }

 private:
  struct Slot {
    std::vector<char> bytes;         // recordsPerBlock_ records
    std::uint32_t block = 0;
    std::uint32_t records = 0;       // whole records of the block that exist
    std::uint64_t lastUse = 0;
    bool dirty = false;
  };

  // Of a block: whether its records in [fillFirst_, fillEnd_) hold
  // fillRow_ (they are not read), and whether those are on the file yet.
  enum class Fill : std::uint8_t { None, Written, Deferred };

  int slotFor(std::uint32_t block);
  int load(std::uint32_t block);
  // Reads records [from, to) into a slot whose first record is `first`.
  void readRecords(Slot& slot, std::uint64_t first, std::uint64_t from, std::uint64_t to);
  int freeSlot(std::uint32_t block);
  bool writeSlot(Slot& slot);
  Fill fillOf(std::uint32_t block) const {
    return block < fillOf_.size() ? fillOf_[block] : Fill::None;
  }
  void setFill(std::uint32_t block, Fill fill);
  // Writes the deferred records of blocks [first, last], none of them held
  // changed, from fillRow_.
  bool writeDeferred(std::uint32_t first, std::uint32_t last);

  File& file_;
  std::int64_t dataStart_;
  std::uint32_t recordLength_;
  std::uint32_t recordCount_;
  std::uint32_t recordsPerBlock_;
  std::size_t capacity_;             // most slots held at once
  std::vector<Slot> slots_;
  std::vector<int> slotOfBlock_;     // block number -> slot, -1 when not held
  std::uint64_t clock_ = 0;
  int lastSlot_ = 0;
  std::int64_t lastLoaded_ = -1;     // the block read in last
  std::uint64_t lastLoadedAt_ = 0;   // and the clock of its first use
  bool writeFailed_ = false;
  bool readFailed_ = false;
  // By block number, for the records [fillFirst_, fillEnd_) made as copies
  // of fillRow_ (noteFilled: whole blocks alone): whether the block has not
  // been written since (Fill).
  std::vector<Fill> fillOf_;
  std::vector<char> fillRow_;
  std::uint32_t fillFirst_ = 0;
  std::uint32_t fillEnd_ = 0;
  std::size_t deferredBlocks_ = 0;  // of fillOf_, Fill::Deferred
  std::uint32_t firstLost_ = UINT32_MAX;
};

}  // namespace platform
