#include "platform/record_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/io/file.h"
#include "platform/table_file.h"

namespace platform {

RecordCache::RecordCache(File& file, std::int64_t dataStart, std::uint32_t recordLength,
                         std::uint32_t recordCount, std::size_t blockBytes,
                         std::size_t cacheBytes)
    : file_(file),
      dataStart_(dataStart),
      recordLength_(recordLength),
      recordCount_(recordCount),
      recordsPerBlock_(static_cast<std::uint32_t>(
          std::max<std::size_t>(1, blockBytes / recordLength))) {
  const std::size_t wholeBlock = static_cast<std::size_t>(recordsPerBlock_) * recordLength_;
  capacity_ = std::max<std::size_t>(2, cacheBytes / wholeBlock);
}

char* RecordCache::record(std::uint32_t index) {
  const std::uint32_t block = index / recordsPerBlock_;
  int slot = slotFor(block);
  Slot& s = slots_[slot];
  s.lastUse = ++clock_;
  lastSlot_ = slot;
  return s.bytes.data() + static_cast<std::size_t>(index - block * recordsPerBlock_) * recordLength_;
}

char* RecordCache::append() {
  const std::uint32_t index = recordCount_;
  const std::uint32_t block = index / recordsPerBlock_;
  int slot = slotFor(block);
  ++recordCount_;
  Slot& s = slots_[slot];
  s.records = index - block * recordsPerBlock_ + 1;
  s.dirty = true;
  s.lastUse = ++clock_;
  lastSlot_ = slot;
  char* bytes = s.bytes.data() + static_cast<std::size_t>(s.records - 1) * recordLength_;
  std::memset(bytes, ' ', recordLength_);
  return bytes;
}

int RecordCache::slotFor(std::uint32_t block) {
  if (block < slotOfBlock_.size() && slotOfBlock_[block] >= 0) return slotOfBlock_[block];
  return load(block);
}

// The slot for a block about to be read in: a new slot while there is
// room; else the slot of the block before the previous one when a pass goes
// on in order and has left that block behind (not used since the previous
// block came in), so that the pass streams through two slots and leaves the
// other blocks alone; else the least recently used one. Its block is
// written out first when it was changed.
int RecordCache::freeSlot(std::uint32_t block) {
  if (slots_.size() < capacity_) {
    slots_.emplace_back();
    slots_.back().bytes.resize(static_cast<std::size_t>(recordsPerBlock_) * recordLength_ + kSlackBytes,
                               ' ');
    return static_cast<int>(slots_.size()) - 1;
  }
  int slot = -1;
  if (lastLoaded_ >= 1 && block == lastLoaded_ + 1 &&
      static_cast<std::size_t>(lastLoaded_ - 1) < slotOfBlock_.size()) {
    const int behind = slotOfBlock_[lastLoaded_ - 1];
    if (behind >= 0 && slots_[behind].lastUse < lastLoadedAt_) slot = behind;
  }
  if (slot < 0) {
    slot = 0;
    for (std::size_t i = 1; i < slots_.size(); ++i)
      if (slots_[i].lastUse < slots_[slot].lastUse) slot = static_cast<int>(i);
  }
  Slot& victim = slots_[slot];
  if (victim.dirty && !writeSlot(victim)) writeFailed_ = true;
  slotOfBlock_[victim.block] = -1;
  return slot;
}

int RecordCache::load(std::uint32_t block) {
  const int slot = freeSlot(block);
  lastLoaded_ = block;
  lastLoadedAt_ = clock_ + 1;  // the use that record() or append() is about to count
  Slot& s = slots_[slot];
  s.block = block;
  s.dirty = false;
  const std::uint64_t first = static_cast<std::uint64_t>(block) * recordsPerBlock_;
  s.records = first < recordCount_
                  ? static_cast<std::uint32_t>(std::min<std::uint64_t>(recordsPerBlock_,
                                                                       recordCount_ - first))
                  : 0;
  // Filled records come from their row; the others from the file.
  const std::uint64_t end = first + s.records;
  std::uint64_t rowsFrom = end, rowsTo = end;
  if (fillOf(block) != Fill::None) {
    rowsFrom = std::clamp<std::uint64_t>(fillFirst_, first, end);
    rowsTo = std::clamp<std::uint64_t>(fillEnd_, rowsFrom, end);
  }
  readRecords(s, first, first, rowsFrom);
  for (std::uint64_t r = rowsFrom; r < rowsTo; ++r)
    std::memcpy(s.bytes.data() + (r - first) * recordLength_, fillRow_.data(), recordLength_);
  readRecords(s, first, rowsTo, end);

  if (block >= slotOfBlock_.size()) slotOfBlock_.resize(static_cast<std::size_t>(block) + 1, -1);
  slotOfBlock_[block] = slot;
  return slot;
}

void RecordCache::readRecords(Slot& slot, std::uint64_t first, std::uint64_t from,
                              std::uint64_t to) {
  if (from >= to) return;
  const std::size_t wanted = static_cast<std::size_t>(to - from) * recordLength_;
  char* bytes = slot.bytes.data() + static_cast<std::size_t>(from - first) * recordLength_;
  const ReadResult got = file_.readExpected(
      dataStart_ + static_cast<std::int64_t>(from * recordLength_), bytes, wanted);
  // Bytes that the file does not hold (a lost write, a file cut short) read
  // as blanks, and so do bytes that a failed read did not bring, which the
  // table reports.
  if (got.bytes < wanted) std::memset(bytes + got.bytes, ' ', wanted - got.bytes);
  if (!got.ok()) readFailed_ = true;
}

bool RecordCache::writeSlot(Slot& slot) {
  slot.dirty = false;
  // Whatever the write leaves, the block is the file's from now on.
  setFill(slot.block, Fill::None);
  const std::uint32_t first = slot.block * recordsPerBlock_;
  const std::int64_t offset =
      dataStart_ + static_cast<std::int64_t>(slot.block) * recordsPerBlock_ * recordLength_;
  if (file_.writeAt(offset, slot.bytes.data(),
                    static_cast<std::size_t>(slot.records) * recordLength_))
    return true;
  firstLost_ = std::min(firstLost_, first);
  return false;
}

bool RecordCache::hasChanges() const {
  return deferredBlocks_ > 0 ||
         std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.dirty; });
}

bool RecordCache::release() {
  const bool ok = flush();
  fillOf_.clear();
  deferredBlocks_ = 0;
  slots_.clear();
  slotOfBlock_.clear();
  lastSlot_ = 0;
  lastLoaded_ = -1;
  return ok;
}

void RecordCache::adoptWritten(std::uint32_t count, std::uint32_t firstLost) {
  if (firstLost < count) firstLost_ = std::min(firstLost_, recordCount_ + firstLost);
  recordCount_ += count;
}

void RecordCache::noteFilled(std::uint32_t first, std::uint32_t count, std::vector<char> row) {
  // Deferred records must first reach the file (release()).
  if (row.size() != recordLength_ || count == 0 || deferredBlocks_ > 0) return;
  const std::uint64_t end = static_cast<std::uint64_t>(first) + count;
  fillOf_.clear();
  // The blocks whose records, as many as the table has, all lie in the run.
  const std::uint64_t firstBlock = (first + recordsPerBlock_ - 1) / recordsPerBlock_;
  std::uint64_t filledEnd = firstBlock * recordsPerBlock_;
  for (std::uint64_t block = firstBlock; block * recordsPerBlock_ < end; ++block) {
    const std::uint64_t blockEnd =
        std::min<std::uint64_t>((block + 1) * recordsPerBlock_, recordCount_);
    if (blockEnd > end) break;
    setFill(static_cast<std::uint32_t>(block), Fill::Written);
    filledEnd = blockEnd;
  }
  fillFirst_ = static_cast<std::uint32_t>(firstBlock * recordsPerBlock_);
  fillEnd_ = static_cast<std::uint32_t>(filledEnd);
  fillRow_ = std::move(row);
}

void RecordCache::deferFilled(std::uint32_t count, std::vector<char> row) {
  if (count == 0) return;
  row.resize(recordLength_, ' ');
  fillOf_.clear();
  deferredBlocks_ = 0;
  fillFirst_ = recordCount_;
  recordCount_ += count;
  fillEnd_ = recordCount_;
  for (std::uint64_t block = fillFirst_ / recordsPerBlock_; block * recordsPerBlock_ < fillEnd_;
       ++block)
    setFill(static_cast<std::uint32_t>(block), Fill::Deferred);
  fillRow_ = std::move(row);
}

void RecordCache::setFill(std::uint32_t block, Fill fill) {
  if (block >= fillOf_.size()) {
    if (fill == Fill::None) return;
    fillOf_.resize(static_cast<std::size_t>(block) + 1, Fill::None);
  }
  if (fillOf_[block] == Fill::Deferred) --deferredBlocks_;
  if (fill == Fill::Deferred) ++deferredBlocks_;
  fillOf_[block] = fill;
}

bool RecordCache::flush() {
  std::vector<Slot*> dirty;
  for (Slot& s : slots_)
    if (s.dirty) dirty.push_back(&s);
  std::sort(dirty.begin(), dirty.end(), [](const Slot* a, const Slot* b) { return a->block < b->block; });
  bool ok = true;
  auto next = dirty.begin();
  // The changed blocks and the runs of deferred blocks between them, in
  // file order.
  for (std::uint32_t block = 0; deferredBlocks_ > 0 && block < fillOf_.size(); ++block) {
    if (fillOf_[block] != Fill::Deferred) continue;
    for (; next != dirty.end() && (*next)->block <= block; ++next) ok = writeSlot(**next) && ok;
    if (fillOf_[block] != Fill::Deferred) continue;  // it went with its changes
    std::uint32_t last = block;
    while (last + 1 < fillOf_.size() && fillOf_[last + 1] == Fill::Deferred &&
           !(next != dirty.end() && (*next)->block == last + 1))
      ++last;
    ok = writeDeferred(block, last) && ok;
    block = last;
  }
  for (; next != dirty.end(); ++next) ok = writeSlot(**next) && ok;
  return ok;
}

bool RecordCache::writeDeferred(std::uint32_t first, std::uint32_t last) {
  const std::uint64_t from =
      std::max<std::uint64_t>(fillFirst_, static_cast<std::uint64_t>(first) * recordsPerBlock_);
  const std::uint64_t to = std::min<std::uint64_t>(
      {fillEnd_, recordCount_, (static_cast<std::uint64_t>(last) + 1) * recordsPerBlock_});
  // Whatever the writes leave, the blocks are the file's from now on.
  for (std::uint32_t block = first; block <= last; ++block) setFill(block, Fill::None);
  if (from >= to) return true;
  bool ok = true;
  writeRecordCopies(
      file_, dataStart_ + static_cast<std::int64_t>(from * recordLength_), fillRow_, to - from,
      [this, from, &ok](std::uint64_t first) {
        firstLost_ = std::min(firstLost_, static_cast<std::uint32_t>(from + first));
        ok = false;
      });
  return ok;
}

bool RecordCache::takeWriteFailure() { return std::exchange(writeFailed_, false); }

bool RecordCache::takeReadFailure() { return std::exchange(readFailed_, false); }

}  // namespace platform
