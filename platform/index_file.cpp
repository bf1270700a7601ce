// The key order of an index and its file on disk.
//
// The file is a run of 1024-byte pages; page 0 is the header, pages 1..P the
// tree. Every integer is unsigned little-endian.
//
// Header block 1, file offset 0 (512 bytes):
//   off  width  name          meaning
//     0    1    ucType        'R', the format's version letter
//     1    1    ucStat        flags (unique, descending, ...); always 0 here
//     2    2    -             key length L, low byte then high byte
//     4    1    -             key type letter, 'C' for character keys
//     5    1    -             levels of the tree D (0 without keys)
//     6    1    -             1, the first page after the header
//     7    1    ucDbfWrCnt    copy of the table's change counter (its byte 31)
//     8    2    usPgSize      1024
//    10    2    usIdxWrCnt    tree pages written, P (mod 65536)
//    12    4    ulKeyCnt      K, one key per record
//    16    4    ulRootPg      1
//    20    4    ulFreePg      0, no free list
//    24    4    ulMaxKeyPg    M, the most keys one page holds
//    28    4    ulHiPg        pages in the file with the header: P + 1
//    32   50    -             zero
//    82  430    acKeyExp      key expression, zero-padded (byte 511 stays 0)
//
// Header block 2, file offset 512 (512 bytes):
//     0    1    'R'
//     1    5    zero
//     6   20    table file name without directory, zero-padded, cut at 20
//    26  200    condition text: zero (no condition)
//   226   30    zero
//   256  256    collation table: zero (none selected)
//
// Tree page, file offset page number * 1024:
//     0          4         n, keys in the page (1..M)
//     4          4(M+1)    child pages c0..cM; 0 in leaves
//     8+4M       4M        record numbers r0..r(M-1)
//     8+8M       M*L       keys k0..k(M-1), L bytes each
//     8+M(8+L)   rest      zero; every unused slot is zero as well
//
// The tree is built bottom-up from the sorted entries in one pass, each page
// written once. Pages are numbered level by level from the root (page 1), so
// every level owns a contiguous run of pages whose numbers are known before
// the first entry arrives; that lets a page be written the moment it is full,
// its number already filed in the open page of the level above.
#include "platform/index_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/io/file.h"

namespace platform {

namespace {

constexpr std::size_t kPageSize = 1024;
constexpr std::size_t kHeaderBlockSize = 512;

// Header block 1.
constexpr std::size_t kUcType = 0;
constexpr std::size_t kUcStat = 1;
constexpr std::size_t kKeyLength = 2;
constexpr std::size_t kKeyType = 4;
constexpr std::size_t kLevels = 5;
constexpr std::size_t kFirstPage = 6;
constexpr std::size_t kUcDbfWrCnt = 7;
constexpr std::size_t kUsPgSize = 8;
constexpr std::size_t kUsIdxWrCnt = 10;
constexpr std::size_t kUlKeyCnt = 12;
constexpr std::size_t kUlRootPg = 16;
constexpr std::size_t kUlFreePg = 20;
constexpr std::size_t kUlMaxKeyPg = 24;
constexpr std::size_t kUlHiPg = 28;
constexpr std::size_t kAcKeyExp = 82;
// Header block 2, relative to its start.
constexpr std::size_t kBlock2Type = 0;
constexpr std::size_t kBlock2TableName = 6;
constexpr std::size_t kTableNameWidth = 20;

// Runs of pages collected per level before one write: 64 KiB.
constexpr std::size_t kPagesPerWrite = 64;

void putU16(unsigned char* at, std::uint32_t value) {
  at[0] = static_cast<unsigned char>(value);
  at[1] = static_cast<unsigned char>(value >> 8);
}

void putU32(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// The plan of one tree level: g pages, each taking q keys or, spread
// evenly by the running remainder r (h extra keys over g pages), q + 1.
struct LevelPlan {
  std::uint64_t pages = 0;      // g
  std::uint64_t quota = 0;      // q
  std::uint64_t extra = 0;      // h
  std::uint64_t remainder = 0;  // r
  std::uint32_t firstPage = 0;
};

// Plans the levels, leaves first. D is how often K divides by M + 1 before
// reaching 0; the leaves get K / (M + 1) + 1 pages, each level above one
// page per M + 1 pages below (rounded up). `spread` (f) counts what a level
// distributes: the entries for the leaves, the pages below for a branch.
// A branch level hands out one key fewer than its plan (f - g, not
// f - g + 1): its last page simply closes one short.
std::vector<LevelPlan> planLevels(std::uint64_t keyCount, std::uint64_t maxKeys) {
  std::vector<LevelPlan> levels;
  for (std::uint64_t k = keyCount; k != 0; k /= maxKeys + 1) levels.emplace_back();
  std::uint64_t spread = keyCount;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    LevelPlan& level = levels[i];
    if (i == 0) {
      level.pages = keyCount / (maxKeys + 1) + 1;
    } else {
      spread = levels[i - 1].pages;
      level.pages = (spread + maxKeys) / (maxKeys + 1);
    }
    level.quota = (spread - level.pages + 1) / level.pages;
    level.extra = (spread - level.pages + 1) % level.pages;
    level.remainder = level.extra;
  }
  std::uint32_t next = 1;
  for (auto level = levels.rbegin(); level != levels.rend(); ++level) {
    level->firstPage = next;
    next += static_cast<std::uint32_t>(level->pages);
  }
  return levels;
}

// Streams sorted entries into pages, level by level, and writes each full
// page once, in runs of consecutive pages per level.
class TreeWriter {
 public:
  TreeWriter(File& file, const char* sortedKeys, const std::uint32_t* records,
             std::size_t keyLength, std::size_t maxKeys, std::vector<LevelPlan> plans)
      : file_(file), sortedKeys_(sortedKeys), records_(records),
        keyLength_(keyLength), maxKeys_(maxKeys) {
    levels_.reserve(plans.size());
    for (const LevelPlan& plan : plans) {
      Level level;
      level.plan = plan;
      std::size_t runPages = static_cast<std::size_t>(std::min<std::uint64_t>(plan.pages, kPagesPerWrite));
      level.run.assign(runPages * kPageSize, 0);
      levels_.push_back(std::move(level));
    }
  }

  // Passes the entry at a key-order position to the leaves; an entry that
  // finds its page full closes that page and moves up one level.
  bool add(std::size_t position) {
    for (std::size_t i = 0; i < levels_.size(); ++i) {
      Level& level = levels_[i];
      if (takes(level)) {
        place(level, position);
        return true;
      }
      LevelPlan& plan = level.plan;
      plan.remainder = (plan.remainder + plan.extra) % plan.pages;
      if (i + 1 == levels_.size()) return false;  // the plan has no room
      std::uint32_t page = 0;
      if (!closePage(level, page)) return false;
      fileChild(levels_[i + 1], page);
    }
    return false;
  }

  // Closes the open pages from the leaves up and writes what is buffered.
  // False when a write failed or the levels did not come out as planned.
  bool finish() {
    for (std::size_t i = 0; i < levels_.size(); ++i) {
      Level& level = levels_[i];
      if (level.keys == 0) continue;
      std::uint32_t page = 0;
      if (!closePage(level, page)) return false;
      if (i + 1 < levels_.size()) fileChild(levels_[i + 1], page);
    }
    for (Level& level : levels_) {
      if (!flush(level)) return false;
      if (level.written != level.plan.pages) return false;
    }
    return true;
  }

  std::uint32_t pagesWritten() const {
    std::uint32_t total = 0;
    for (const Level& level : levels_) total += level.written;
    return total;
  }

 private:
  struct Level {
    LevelPlan plan;
    std::uint32_t keys = 0;        // n of the open page
    std::uint32_t written = 0;     // pages of this level closed so far
    std::size_t pagesInRun = 0;    // closed pages waiting in `run`
    std::vector<unsigned char> run;  // closed pages, then the open one
  };

  unsigned char* openPage(Level& level) {
    return level.run.data() + level.pagesInRun * kPageSize;
  }

  bool takes(const Level& level) const {
    const LevelPlan& plan = level.plan;
    std::uint64_t n = level.keys;
    if (n >= maxKeys_) return false;
    return n < plan.quota || (n == plan.quota && plan.remainder + plan.extra >= plan.pages);
  }

  void place(Level& level, std::size_t position) {
    unsigned char* page = openPage(level);
    std::size_t n = level.keys;
    putU32(page + 8 + 4 * maxKeys_ + 4 * n, records_[position]);
    std::memcpy(page + 8 + 8 * maxKeys_ + keyLength_ * n,
                sortedKeys_ + position * keyLength_, keyLength_);
    ++level.keys;
  }

  void fileChild(Level& upper, std::uint32_t page) {
    putU32(openPage(upper) + 4 + 4 * std::size_t{upper.keys}, page);
  }

  bool closePage(Level& level, std::uint32_t& pageNumber) {
    putU32(openPage(level), level.keys);
    pageNumber = level.plan.firstPage + level.written;
    ++level.written;
    ++level.pagesInRun;
    level.keys = 0;
    if (level.pagesInRun * kPageSize == level.run.size()) return flush(level);
    return true;
  }

  bool flush(Level& level) {
    if (level.pagesInRun == 0) return true;
    std::uint64_t firstInRun = level.plan.firstPage + level.written - level.pagesInRun;
    std::size_t bytes = level.pagesInRun * kPageSize;
    bool ok = file_.writeAt(static_cast<std::int64_t>(firstInRun * kPageSize),
                            level.run.data(), bytes);
    std::memset(level.run.data(), 0, bytes);
    level.pagesInRun = 0;
    return ok;
  }

  File& file_;
  const char* sortedKeys_;
  const std::uint32_t* records_;
  std::size_t keyLength_;
  std::size_t maxKeys_;
  std::vector<Level> levels_;
};

// The first eight key bytes as a big-endian number (zeros past the key's
// end): comparing these numbers orders keys like comparing their bytes, so
// most comparisons of the sort and the seek never touch the keys.
std::uint64_t keyPrefix(const char* key, std::size_t keyLength) {
  std::uint64_t prefix = 0;
  std::size_t n = std::min<std::size_t>(keyLength, 8);
  for (std::size_t i = 0; i < 8; ++i)
    prefix = (prefix << 8) | (i < n ? static_cast<unsigned char>(key[i]) : 0u);
  return prefix;
}

}  // namespace

int maxKeysPerPage(int keyLength) {
  int m = 1016 / (keyLength + 8);
  if (m % 2 == 0) return m - 1;
  return m >= 5 ? m - 2 : m;
}

KeyIndex KeyIndex::build(std::vector<char> keys, int keyLength) {
  KeyIndex index;
  if (keyLength < 1 || keyLength > kMaxIndexKeyLength) return index;
  const std::size_t length = static_cast<std::size_t>(keyLength);
  const std::size_t count = keys.size() / length;
  if (count > std::numeric_limits<std::uint32_t>::max()) return index;
  index.keyLength_ = keyLength;

  struct SortEntry {
    std::uint64_t prefix;
    std::uint32_t record;
  };
  std::vector<SortEntry> entries(count);
  for (std::size_t i = 0; i < count; ++i)
    entries[i] = {keyPrefix(keys.data() + i * length, length), static_cast<std::uint32_t>(i + 1)};
  const char* base = keys.data();
  std::sort(entries.begin(), entries.end(), [&](const SortEntry& a, const SortEntry& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (length > 8) {
      int c = std::memcmp(base + (a.record - 1) * length + 8,
                          base + (b.record - 1) * length + 8, length - 8);
      if (c != 0) return c < 0;
    }
    return a.record < b.record;
  });

  index.order_.resize(count);
  index.positions_.resize(count);
  index.prefixes_.resize(count);
  index.keys_.resize(count * length);
  for (std::size_t position = 0; position < count; ++position) {
    std::uint32_t record = entries[position].record;
    index.order_[position] = record;
    index.prefixes_[position] = entries[position].prefix;
    index.positions_[record - 1] = static_cast<std::uint32_t>(position);
    std::memcpy(index.keys_.data() + position * length, base + (record - 1) * length, length);
  }
  return index;
}

std::optional<std::size_t> KeyIndex::positionOf(std::uint32_t record) const {
  if (record == 0 || record > positions_.size()) return std::nullopt;
  return positions_[record - 1];
}

std::optional<std::size_t> KeyIndex::seek(std::string_view text) const {
  const std::size_t count = order_.size();
  if (count == 0) return std::nullopt;
  const std::size_t length = static_cast<std::size_t>(keyLength_);
  const std::size_t compared = std::min(text.size(), length);
  const std::size_t head = std::min<std::size_t>(compared, 8);
  // The text's first bytes in the form of the key prefixes; the mask keeps
  // the bytes of a prefix that the comparison covers.
  const std::uint64_t textPrefix = keyPrefix(text.data(), head);
  const std::uint64_t mask = head == 0 ? 0 : ~std::uint64_t{0} << (64 - 8 * head);
  // <0, 0, >0 as the key at a position sorts before, matches or follows the
  // text; the key bytes are read only when the prefixes tie.
  auto compare = [&](std::size_t position) {
    std::uint64_t prefix = prefixes_[position] & mask;
    if (prefix != textPrefix) return prefix < textPrefix ? -1 : 1;
    if (compared <= 8) return 0;
    return std::memcmp(keys_.data() + position * length + 8, text.data() + 8, compared - 8);
  };
  // First the prefixes alone, without branches and with the next probes
  // fetched ahead: the first position whose prefix does not sort before.
  const std::uint64_t* base = prefixes_.data();
  for (std::size_t n = count; n > 1;) {
    std::size_t half = n / 2;
    __builtin_prefetch(base + half / 2);
    __builtin_prefetch(base + half + half / 2);
    base = (base[half] & mask) < textPrefix ? base + half : base;
    n -= half;
  }
  std::size_t low = static_cast<std::size_t>(base - prefixes_.data()) + ((*base & mask) < textPrefix);
  // A text longer than eight bytes that ties on the prefix: the bytes after
  // it decide among the keys that share the prefix.
  if (compared > 8 && low < count && (prefixes_[low] & mask) == textPrefix) {
    // Those keys end where the prefix changes: gallop there from `low`.
    std::size_t step = 1;
    while (low + step < count && (prefixes_[low + step] & mask) == textPrefix) step *= 2;
    std::size_t high = std::min(low + step, count);
    while (low < high) {
      std::size_t middle = low + (high - low) / 2;
      if (compare(middle) < 0)
        low = middle + 1;
      else
        high = middle;
    }
  }
  if (low == count || compare(low) != 0) return std::nullopt;
  return low;
}

bool KeyIndex::writeFile(File& file, std::string_view keyExpression,
                         std::string_view tableFileName,
                         std::uint8_t tableChangeCounter) const {
  if (keyLength_ < 1 || keyLength_ > kMaxIndexKeyLength) return false;
  if (keyExpression.size() > kMaxIndexExpression) return false;
  const std::size_t length = static_cast<std::size_t>(keyLength_);
  const std::size_t maxKeys = static_cast<std::size_t>(maxKeysPerPage(keyLength_));
  const std::uint32_t keyCount = static_cast<std::uint32_t>(order_.size());

  std::vector<LevelPlan> plans = planLevels(keyCount, maxKeys);
  const std::size_t levels = plans.size();
  TreeWriter tree(file, keys_.data(), order_.data(), length, maxKeys, std::move(plans));
  for (std::size_t position = 0; position < keyCount; ++position)
    if (!tree.add(position)) return false;
  if (!tree.finish()) return false;
  const std::uint32_t pages = tree.pagesWritten();

  std::array<unsigned char, kPageSize> header{};
  unsigned char* block1 = header.data();
  block1[kUcType] = 'R';
  block1[kUcStat] = 0;
  putU16(block1 + kKeyLength, static_cast<std::uint32_t>(keyLength_));
  block1[kKeyType] = 'C';
  block1[kLevels] = static_cast<unsigned char>(levels);
  block1[kFirstPage] = 1;
  block1[kUcDbfWrCnt] = tableChangeCounter;
  putU16(block1 + kUsPgSize, static_cast<std::uint32_t>(kPageSize));
  putU16(block1 + kUsIdxWrCnt, pages & 0xFFFFu);
  putU32(block1 + kUlKeyCnt, keyCount);
  putU32(block1 + kUlRootPg, 1);
  putU32(block1 + kUlFreePg, 0);
  putU32(block1 + kUlMaxKeyPg, static_cast<std::uint32_t>(maxKeys));
  putU32(block1 + kUlHiPg, pages + 1);  // the file's size in pages
  std::memcpy(block1 + kAcKeyExp, keyExpression.data(), keyExpression.size());

  unsigned char* block2 = header.data() + kHeaderBlockSize;
  block2[kBlock2Type] = 'R';
  std::string_view table = withoutDirectory(tableFileName).substr(0, kTableNameWidth);
  std::memcpy(block2 + kBlock2TableName, table.data(), table.size());

  return file.writeAt(0, header.data(), header.size());
}

}  // namespace platform
