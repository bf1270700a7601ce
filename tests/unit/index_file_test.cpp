/*
 * Checks KeyIndex, which sorts fixed-length keys and writes them as a tree of 1024-byte pages
 * after a header page, against expectations computed here independently. expectedHeader and
 * pageBytes lay out the bytes, expectedTree decides which entries go on which page, and the fixed
 * cases compare whole files byte for byte. For random key sets, parseAndCheck reads a written file
 * back, checks every page and the in-order walk, and treeSeek searches the parsed tree so that its
 * answer can be compared with KeyIndex::seek. Write failures come from the shared fault wrapper,
 * which the fixture resets after each test.
 */
#include "platform/index_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "tests/unit/test_support.h"

namespace platform {
namespace {

using Bytes = std::vector<unsigned char>;

// Every page, the header included, has this many bytes; page n starts at n * kPage.
constexpr std::size_t kPage = 1024;

// Runs each test in a fresh directory of its own.
class IndexFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/index_file_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    // The wrapper lasts for the whole process, so an armed fault would otherwise fail operations
    // of the next test.
    testsupport::faults().reset();
    // Leaves the directory before deleting it, so the removal does not take away the current
    // directory.
    if (::chdir("/") != 0) ADD_FAILURE() << "chdir back failed";
    std::filesystem::remove_all(dir_);
  }
  std::string dir_;
};

// Keys as a table's fields hold them: padded with blanks to L bytes.
std::vector<char> fieldKeys(const std::vector<std::string>& texts, int keyLength) {
  std::vector<char> keys;
  for (const auto& text : texts) {
    // Longer texts are cut to L bytes and shorter ones padded with blanks: "AB" with L = 8 becomes
    // "AB" and six blanks; the keys lie back to back, record 1 first.
    std::string field = text.substr(0, static_cast<std::size_t>(keyLength));
    field.resize(static_cast<std::size_t>(keyLength), ' ');
    keys.insert(keys.end(), field.begin(), field.end());
  }
  return keys;
}

Bytes readAll(const std::string& name) {
  File file = File::open(name, File::Mode::Read);
  EXPECT_TRUE(file.isOpen()) << name;
  // A negative size is clamped to 0, so the buffer is empty instead of a wrapped huge size.
  Bytes bytes(static_cast<std::size_t>(std::max<std::int64_t>(file.size(), 0)));
  EXPECT_EQ(file.readAt(0, bytes.data(), bytes.size()).bytes, bytes.size());
  return bytes;
}

Bytes writeIndex(const KeyIndex& index, const std::string& name = "words.idx",
                 std::string_view expression = "word", std::string_view table = "words.dbf",
                 std::uint8_t counter = 1) {
  File file = File::open(name, File::Mode::Create);
  EXPECT_TRUE(file.isOpen());
  EXPECT_TRUE(index.writeFile(file, expression, table, counter));
  file.close();
  // Returns the bytes as written, read back through a fresh open of the same name.
  return readAll(name);
}

// Little-endian: low byte first.
void put16(unsigned char* at, std::uint32_t v) {
  at[0] = v & 0xFF;
  at[1] = (v >> 8) & 0xFF;
}
void put32(unsigned char* at, std::uint32_t v) {
  put16(at, v & 0xFFFF);
  put16(at + 2, v >> 16);
}
std::uint32_t get32(const unsigned char* at) {
  // The top byte is widened before the shift, so a byte of 128 or more is not shifted into the
  // sign bit of an int.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (std::uint32_t{at[3]} << 24);
}

struct HeaderFields {
  int keyLength;
  int levels;
  std::uint8_t counter;
  std::uint32_t pages;  // P
  std::uint32_t keys;   // K
  int maxKeys;
  std::string expression;
  std::string table;
};

// Bytes not set here are expected to be zero; the expression goes at offset 82 and the table name
// at 518.
Bytes expectedHeader(const HeaderFields& h) {
  Bytes page(kPage, 0);
  page[0] = 'R';
  put16(&page[2], static_cast<std::uint32_t>(h.keyLength));
  page[4] = 'C';
  page[5] = static_cast<unsigned char>(h.levels);
  page[6] = 1;
  page[7] = h.counter;
  put16(&page[8], 1024);
  // Offset 10 holds only the low 16 bits of the page count, while offset 28 holds the full count
  // plus one.
  put16(&page[10], h.pages & 0xFFFF);
  put32(&page[12], h.keys);
  put32(&page[16], 1);
  put32(&page[20], 0);
  put32(&page[24], static_cast<std::uint32_t>(h.maxKeys));
  put32(&page[28], h.pages + 1);
  std::copy(h.expression.begin(), h.expression.end(), page.begin() + 82);
  page[512] = 'R';
  std::copy(h.table.begin(), h.table.end(), page.begin() + 512 + 6);
  return page;
}

struct Entry {
  std::uint32_t record;
  std::string key;  // L bytes
  bool operator==(const Entry&) const = default;
};

struct PageContent {
  std::vector<std::uint32_t> children;  // empty for a leaf
  std::vector<Entry> entries;
};

// A page holds the key count at 0, up to M + 1 child numbers from 4, M record numbers from 8 + 4M,
// then M keys of L bytes from 8 + 8M; unused slots and the tail stay zero. With L = 30 and M = 25,
// the keys span offsets 208 to 958.
Bytes pageBytes(const PageContent& content, int keyLength) {
  const std::size_t m = static_cast<std::size_t>(maxKeysPerPage(keyLength));
  const std::size_t l = static_cast<std::size_t>(keyLength);
  Bytes page(kPage, 0);
  put32(&page[0], static_cast<std::uint32_t>(content.entries.size()));
  for (std::size_t i = 0; i < content.children.size(); ++i) put32(&page[4 + 4 * i], content.children[i]);
  for (std::size_t i = 0; i < content.entries.size(); ++i) {
    put32(&page[8 + 4 * m + 4 * i], content.entries[i].record);
    std::memcpy(&page[8 + 8 * m + l * i], content.entries[i].key.data(), l);
  }
  return page;
}

// The entries in key order: bytes as unsigned values, then record number.
std::vector<Entry> sortedEntries(const std::vector<char>& keys, int keyLength) {
  const std::size_t l = static_cast<std::size_t>(keyLength);
  std::vector<Entry> entries;
  // Record numbers are 1-based positions in the key bytes.
  for (std::size_t i = 0; i * l < keys.size(); ++i)
    entries.push_back({static_cast<std::uint32_t>(i + 1), std::string(keys.data() + i * l, l)});
  // stable_sort keeps equal keys in record order, and memcmp compares bytes as unsigned, so a byte
  // above 127 sorts after every letter.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::memcmp(a.key.data(), b.key.data(), a.key.size()) < 0;
  });
  return entries;
}

// The tree stated level by level. A level of g pages over f things (entries
// for the leaves, pages below for a branch level) shares f - g + 1 keys out
// as q each plus h extra, the extra ones on the pages where h * (j + 2) / g
// steps past h * (j + 1) / g. Each level takes its items in order, a page at
// a time, and hands the item after every page but its last one level up;
// the last page takes what is left.
std::vector<PageContent> expectedTree(const std::vector<Entry>& sorted, int keyLength) {
  const std::size_t k = sorted.size();
  const std::size_t m1 = static_cast<std::size_t>(maxKeysPerPage(keyLength)) + 1;
  if (k == 0) return {};
  std::vector<std::size_t> levelPages;  // leaves first
  // Leaves take K / (M + 1) + 1 pages, and each level above takes ceil(g / (M + 1)) until one page
  // remains. With M = 25, 26 keys give 2 leaves and a root; 1000 keys give 39, 2 and 1 pages.
  for (std::size_t g = k / m1 + 1;; g = (g + m1 - 1) / m1) {
    levelPages.push_back(g);
    if (g == 1) break;
  }
  std::vector<std::size_t> firstPage(levelPages.size());
  std::size_t next = 1;
  // Pages are numbered from the root down, with the leaves last: for 1000 keys the root is page 1,
  // the middle level is pages 2 and 3, and the leaves are pages 4 to 42.
  for (std::size_t i = levelPages.size(); i-- > 0;) {
    firstPage[i] = next;
    next += levelPages[i];
  }
  // Slot 0 is a placeholder so that page numbers index directly.
  std::vector<PageContent> pages(next);  // index = page number; 0 unused
  std::vector<Entry> items = sorted;
  std::size_t things = k;
  for (std::size_t level = 0; level < levelPages.size(); ++level) {
    const std::size_t g = levelPages[level];
    // g - 1 items go up to the level above, so the pages here share the rest.
    const std::size_t share = things - g + 1;
    const std::size_t q = share / g;
    const std::size_t h = share % g;
    std::vector<Entry> up;
    std::size_t item = 0;
    std::size_t child = level == 0 ? 0 : firstPage[level - 1];
    for (std::size_t j = 0; j < g; ++j) {
      // For 26 keys in 2 leaves the share is 25, with q = 12 and h = 1; the first page takes 12 +
      // (2/2 - 1/2) = 13, the 14th entry goes up, and the last page takes the remaining 12.
      std::size_t take = q + (h * (j + 2) / g - h * (j + 1) / g);
      if (j + 1 == g) take = items.size() - item;
      PageContent& page = pages[firstPage[level] + j];
      for (std::size_t t = 0; t < take; ++t) page.entries.push_back(items[item++]);
      // A branch page with t keys has t + 1 children, handed out in order from the first page of
      // the level below.
      if (level > 0)
        for (std::size_t t = 0; t <= take; ++t) page.children.push_back(static_cast<std::uint32_t>(child++));
      if (j + 1 < g) up.push_back(items[item++]);
    }
    // Every item of this level must have been placed or sent up.
    EXPECT_EQ(item, items.size());
    things = g;
    items = up;
  }
  return pages;
}

Bytes expectedFile(const std::vector<char>& keys, int keyLength, const std::string& expression,
                   const std::string& table, std::uint8_t counter) {
  std::vector<PageContent> pages = expectedTree(sortedEntries(keys, keyLength), keyLength);
  std::size_t levels = 0;
  // Levels are counted by repeated division by M + 1: 1000 keys with M = 25 go 1000, 38, 1, so
  // three levels; no keys give zero.
  for (std::size_t k = keys.size() / static_cast<std::size_t>(keyLength); k; k /= maxKeysPerPage(keyLength) + 1) ++levels;
  // Because of the placeholder at index 0, the page count is the size less one; an empty tree has
  // none.
  std::uint32_t p = pages.empty() ? 0 : static_cast<std::uint32_t>(pages.size() - 1);
  Bytes file = expectedHeader({keyLength, static_cast<int>(levels), counter, p,
                               static_cast<std::uint32_t>(keys.size() / static_cast<std::size_t>(keyLength)),
                               maxKeysPerPage(keyLength), expression, table});
  for (std::size_t i = 1; i < pages.size(); ++i) {
    Bytes page = pageBytes(pages[i], keyLength);
    file.insert(file.end(), page.begin(), page.end());
  }
  return file;
}

// Place-like keys with repeats, given in a scrambled record order.
std::vector<std::string> placeNames(std::size_t count) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i)
    names.push_back("CITY " + std::to_string((i * 7919) % (count * 7 / 10 + 1)) + ", DE");
  return names;
}

TEST(IndexFileMaxKeys, FollowsKeyLength) {
  // Pairs of key length and page capacity M. The loop then checks, for every allowed length, that
  // M is odd and that 8 + M * (8 + L) fits in 1024 bytes, e.g. 8 + 25 * 38 = 958 for L = 30.
  const std::pair<int, int> cases[] = {{10, 55}, {20, 35}, {30, 25}, {40, 19}, {330, 3}};
  for (auto [length, keys] : cases) EXPECT_EQ(maxKeysPerPage(length), keys) << length;
  for (int length = 1; length <= kMaxIndexKeyLength; ++length) {
    int m = maxKeysPerPage(length);
    EXPECT_EQ(m % 2, 1) << length;
    EXPECT_LE(8 + m * (8 + length), 1024) << length;
  }
}

TEST_F(IndexFileTest, EmptyIndexIsHeaderOnly) {
  KeyIndex index = KeyIndex::build({}, 30);
  Bytes file = writeIndex(index, "nr.idx", "nr", "inv.dbf", 7);
  // Levels and pages are 0, so the file is the header alone, and an empty index finds nothing,
  // even for an empty text.
  EXPECT_EQ(file, expectedHeader({30, 0, 7, 0, 0, 25, "nr", "inv.dbf"}));
  EXPECT_EQ(index.seek(""), std::nullopt);
  EXPECT_EQ(index.seek("A"), std::nullopt);
  EXPECT_EQ(index.positionOf(1), std::nullopt);
}

TEST_F(IndexFileTest, OneKeyIsOneLeaf) {
  KeyIndex index = KeyIndex::build(fieldKeys({"BERLIN, DE"}, 30), 30);
  Bytes expected = expectedHeader({30, 1, 3, 1, 1, 25, "word", "words.dbf"});
  // The single key, padded to 30 bytes, sits with record 1 in the root, which is also the only
  // leaf.
  Bytes leaf = pageBytes({{}, {{1, "BERLIN, DE" + std::string(20, ' ')}}}, 30);
  expected.insert(expected.end(), leaf.begin(), leaf.end());
  EXPECT_EQ(writeIndex(index, "words.idx", "word", "words.dbf", 3), expected);
}

TEST_F(IndexFileTest, FullRootLeafAndFirstSplit) {
  // 25 keys fill one page; the 26th splits into a root over two leaves
  // holding 13 and 12 keys, the 14th key in order going up to the root.
  for (std::size_t count : {25u, 26u}) {
    std::vector<std::string> names = placeNames(count);
    std::vector<char> keys = fieldKeys(names, 30);
    std::vector<Entry> sorted = sortedEntries(keys, 30);
    Bytes expected;
    if (count == 25) {
      expected = expectedHeader({30, 1, 1, 1, 25, 25, "word", "words.dbf"});
      Bytes leaf = pageBytes({{}, sorted}, 30);
      expected.insert(expected.end(), leaf.begin(), leaf.end());
    } else {
      expected = expectedHeader({30, 2, 1, 3, 26, 25, "word", "words.dbf"});
      for (const PageContent& page :
           {PageContent{{2, 3}, {sorted[13]}},
            PageContent{{}, std::vector<Entry>(sorted.begin(), sorted.begin() + 13)},
            PageContent{{}, std::vector<Entry>(sorted.begin() + 14, sorted.end())}}) {
        Bytes bytes = pageBytes(page, 30);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
      }
    }
    EXPECT_EQ(writeIndex(KeyIndex::build(keys, 30)), expected) << count;
  }
}

TEST_F(IndexFileTest, ThousandKeysMakeThreeLevels) {
  std::vector<char> keys = fieldKeys(placeNames(1000), 30);
  Bytes file = writeIndex(KeyIndex::build(keys, 30), "words.idx", "word",
                          "/some/dir/a_table_name_that_is_long.dbf", 200);
  // Header, root, two middle pages and 39 leaves, as expectedTree derives for 1000 keys.
  EXPECT_EQ(file.size(), (1 + 1 + 2 + 39) * kPage);
  // The table name is expected without its folder and cut to its first 20 bytes.
  Bytes expected = expectedFile(keys, 30, "word", "a_table_name_that_is", 200);
  ASSERT_EQ(file.size(), expected.size());
  // Compared page by page, so a mismatch names the page.
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + kPage, expected.begin())) << "header";
  for (std::size_t page = 1; page * kPage < file.size(); ++page)
    EXPECT_TRUE(std::equal(file.begin() + page * kPage, file.begin() + (page + 1) * kPage,
                           expected.begin() + page * kPage))
        << "page " << page;
  EXPECT_EQ(file[5], 3);
  EXPECT_EQ(get32(&file[kPage]), 1u);  // the root holds one key over two pages
}

TEST_F(IndexFileTest, RefusesBadLengthsAndReportsFailedWrites) {
  File file = File::open("x.idx", File::Mode::Create);
  // Key lengths of 0 and 331 are refused.
  EXPECT_FALSE(KeyIndex::build(std::vector<char>(10, 'a'), 0).writeFile(file, "k", "t.dbf", 1));
  EXPECT_FALSE(KeyIndex::build(std::vector<char>(331, 'a'), 331).writeFile(file, "k", "t.dbf", 1));
  KeyIndex index = KeyIndex::build(std::vector<char>(10, 'a'), 5);
  // The expression starts at offset 82: 429 bytes end at 510 and leave offset 511 free before the
  // block at 512, while 430 bytes would fill 511 as well.
  EXPECT_FALSE(index.writeFile(file, std::string(430, 'k'), "t.dbf", 1));
  EXPECT_TRUE(index.writeFile(file, std::string(429, 'k'), "t.dbf", 1));

  // Enough pages for several buffered runs: each write in turn fails.
  std::mt19937 random(7);
  // 20000 keys of 10 bytes each, enough for the writer to make several writes.
  std::vector<char> keys(20000 * 10);
  for (char& c : keys) c = static_cast<char>('A' + random() % 26);
  KeyIndex big = KeyIndex::build(keys, 10);
  // The wrapper's write count covers the whole process, so the writes of one call are measured as
  // a difference.
  long before = testsupport::faults().count(platform::io::Op::Write);
  Bytes good = writeIndex(big, "big.idx");
  long writes = testsupport::faults().count(platform::io::Op::Write) - before;
  EXPECT_GT(writes, 3);
  for (long nth = 1; nth <= writes; ++nth) {
    File failing = File::open("fail.idx", File::Mode::Create);
    // Arms the wrapper to fail the nth write with EIO; for each n up to the measured count,
    // writeFile must report failure.
    testsupport::faults().failAt(nth, EIO, platform::io::Op::Write);
    EXPECT_FALSE(big.writeFile(failing, "word", "words.dbf", 1)) << nth;
    testsupport::faults().reset();
  }
  // After all the failed writes, the index still produces the same bytes as before.
  EXPECT_EQ(writeIndex(big, "again.idx"), good);
}

struct SeekCase {
  const char* text;
  int record;  // 0: not found
};

TEST(IndexSeek, PrefixRule) {
  // Records in an order that differs from key order; L = 8.
  const std::vector<std::string> names = {
      "BERNAU", "BERN", "BERGEN", "ADAMS", "BERN", "AB", "ABC", "\xE4RHUS", "BE RN", "BERLIN"};
  KeyIndex index = KeyIndex::build(fieldKeys(names, 8), 8);
  // In key order the records run 6 AB, 7 ABC, 4 ADAMS, 9 BE RN, 3 BERGEN, 10 BERLIN, 2 and 5 BERN,
  // 1 BERNAU, then 8. A blank sorts before letters, so "BE RN" precedes BERGEN.
  const SeekCase cases[] = {
      {"BERN", 2},            // equal keys: the lower record number, before BERNAU
      {"BER", 3},             // a proper beginning: the first longer key in order
      {"BERN ", 2},           // the blank-padded key, not BERNAU
      {"BERNA", 1},
      {"BERN    TOO LONG", 2},  // compared over L bytes only
      {"BERNAU  X", 1},
      {"BERNAUX", 0},
      {"AB ", 6},             // trailing blanks match only blanks
      {"ABC ", 7},
      {"AB  C", 0},
      {"ABD ", 0},
      {"A", 6},
      {"BE ", 9},
      {"\xE4", 8},            // bytes above 127 sort after the letters
      {"Z", 0},
      {"", 6},                // an empty text begins every key
  };
  for (const auto& c : cases) {
    auto position = index.seek(c.text);
    if (c.record == 0) {
      EXPECT_EQ(position, std::nullopt) << c.text;
    } else {
      ASSERT_TRUE(position.has_value()) << c.text;
      EXPECT_EQ(index.recordAt(*position), static_cast<std::uint32_t>(c.record)) << c.text;
    }
  }
  // The key order itself, and positions as its inverse.
  const std::uint32_t order[] = {6, 7, 4, 9, 3, 10, 2, 5, 1, 8};
  ASSERT_EQ(index.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(index.recordAt(i), order[i]) << i;
    EXPECT_EQ(index.positionOf(order[i]), i);
  }
  // Record numbers run from 1 to 10, so 0 and 11 have no position.
  EXPECT_EQ(index.positionOf(0), std::nullopt);
  EXPECT_EQ(index.positionOf(11), std::nullopt);
}

// --- Reading a written file back --------------------------------------------

struct ParsedPage {
  std::uint32_t n = 0;
  std::vector<std::uint32_t> children;
  std::vector<std::uint32_t> records;
  std::vector<std::string> keys;
};

struct ParsedIndex {
  int keyLength = 0;
  int levels = 0;
  std::uint32_t keyCount = 0;
  std::vector<ParsedPage> pages;  // index = page number; 0 unused
};

// Reads the pages, checking what every page must hold whatever its keys:
// 1..M keys, unused slots zero, children only in branch pages and within
// 1..P; then walks the tree in order and returns the entries it meets.
ParsedIndex parseAndCheck(const Bytes& file, std::vector<Entry>& inOrder) {
  ParsedIndex parsed;
  EXPECT_EQ(file.size() % kPage, 0u);
  EXPECT_GE(file.size(), kPage);
  // A file that is not made of whole pages cannot be parsed; the failed expectations stand and the
  // empty result is returned.
  if (file.size() < kPage || file.size() % kPage) return parsed;
  // Key length at offset 2, levels at 5, key count at 12 and M at 24, as expectedHeader writes
  // them; P comes from the file size.
  parsed.keyLength = file[2] | (file[3] << 8);
  parsed.levels = file[5];
  parsed.keyCount = get32(&file[12]);
  const std::size_t l = static_cast<std::size_t>(parsed.keyLength);
  const std::size_t m = get32(&file[24]);
  const std::uint32_t p = static_cast<std::uint32_t>(file.size() / kPage - 1);
  EXPECT_EQ(static_cast<int>(m), maxKeysPerPage(parsed.keyLength));
  EXPECT_EQ(file[10] | (file[11] << 8), static_cast<int>(p & 0xFFFF));
  EXPECT_EQ(get32(&file[28]), p + 1);
  parsed.pages.resize(p + 1);
  for (std::uint32_t number = 1; number <= p; ++number) {
    const unsigned char* page = &file[number * kPage];
    ParsedPage& out = parsed.pages[number];
    out.n = get32(page);
    EXPECT_GE(out.n, 1u) << number;
    EXPECT_LE(out.n, m) << number;
    // A key count outside 1..M would index past the slots, so parsing stops there.
    if (out.n < 1 || out.n > m) return parsed;
    for (std::size_t i = 0; i <= m; ++i) {
      std::uint32_t child = get32(page + 4 + 4 * i);
      // A page with n keys uses n + 1 child slots and the rest must be zero; in a leaf, the walk
      // also checks the used ones for zero.
      if (i <= out.n) out.children.push_back(child);
      else EXPECT_EQ(child, 0u) << number;
    }
    for (std::size_t i = 0; i < m; ++i) {
      std::uint32_t record = get32(page + 8 + 4 * m + 4 * i);
      std::string key(reinterpret_cast<const char*>(page + 8 + 8 * m + l * i), l);
      if (i < out.n) {
        out.records.push_back(record);
        out.keys.push_back(key);
      } else {
        EXPECT_EQ(record, 0u) << number;
        EXPECT_EQ(key, std::string(l, '\0')) << number;
      }
    }
    // The bytes after the last key slot, up to the end of the page, must be zero.
    for (std::size_t at = 8 + m * (8 + l); at < kPage; ++at) EXPECT_EQ(page[at], 0) << number;
  }
  std::vector<int> visits(p + 1, 0);
  // An in-order walk visits child i, then entry i, so a sorted tree yields its entries in key
  // order; depth levels - 1 is the leaf level, and each page must be reached exactly once.
  std::function<void(std::uint32_t, int)> walk = [&](std::uint32_t number, int depth) {
    ASSERT_GE(number, 1u);
    ASSERT_LE(number, p);
    ASSERT_EQ(visits[number]++, 0) << "page reached twice " << number;
    const ParsedPage& page = parsed.pages[number];
    bool leaf = depth == parsed.levels - 1;
    for (std::size_t i = 0; i <= page.n; ++i) {
      if (leaf) EXPECT_EQ(page.children[i], 0u) << number;
      else walk(page.children[i], depth + 1);
      if (i < page.n) inOrder.push_back({page.records[i], page.keys[i]});
    }
  };
  // The walk starts at page 1, the root; an empty index has no pages to walk.
  if (p > 0) walk(1, 0);
  for (std::uint32_t number = 1; number <= p; ++number) EXPECT_EQ(visits[number], 1) << number;
  return parsed;
}

// The seek down the tree: on each page the first key not below the text
// (over min(text length, L) bytes); a match there is a candidate, and the
// first match in key order lies in the child left of it, so the walk goes
// on down there, scanning each lower page from its last key leftwards.
std::uint32_t treeSeek(const ParsedIndex& index, std::string_view text) {
  // With no keys or no pages nothing is found, which is reported as record 0.
  if (index.keyCount == 0 || index.pages.size() < 2) return 0;
  // Only min(text length, L) bytes are compared, so a longer text is cut to L bytes and an empty
  // text matches every key.
  const std::size_t c = std::min(text.size(), static_cast<std::size_t>(index.keyLength));
  auto compare = [&](const std::string& key) { return std::memcmp(key.data(), text.data(), c); };
  std::uint32_t number = 1;
  int depth = 0;
  std::size_t i = 0;
  for (;; ++depth) {
    const ParsedPage& page = index.pages[number];
    i = 0;
    while (i < page.n && compare(page.keys[i]) < 0) ++i;
    // The first key not below the text matches here; it is a candidate, but earlier matches may
    // lie in the child to its left.
    if (i < page.n && compare(page.keys[i]) == 0) break;
    // On a leaf with no match, the text begins no key.
    if (depth == index.levels - 1) return 0;
    // With no match on this page, the walk goes down the child between the keys below and above
    // the text.
    number = page.children[i];
  }
  std::uint32_t record = index.pages[number].records[i];
  // From the match, the walk descends left of it. On each lower page it counts matching keys from
  // the right end, the leftmost match replaces the candidate, and the child left of that match is
  // followed next. If none match, i stays at n and the last child is followed.
  for (; depth < index.levels - 1; ++depth) {
    number = index.pages[number].children[i];
    const ParsedPage& page = index.pages[number];
    i = page.n;
    while (i > 0 && compare(page.keys[i - 1]) == 0) --i;
    if (i < page.n) record = page.records[i];
  }
  return record;
}

TEST_F(IndexFileTest, RandomKeySetsReadBackAsSortedTrees) {
  std::mt19937 random(20240611);
  // Bytes spread over the unsigned order: 0x00, blank, a digit, letters, 0x7F, and bytes above 127
  // up to 0xFF.
  const unsigned char alphabet[] = {' ', '0', 'A', 'B', 'Z', 'a', 0x7F, 0x80, 0xE4, 0xFF, 0x00};
  std::vector<int> lengths = {1, 2, 8, 9, 30, 100, 330};
  // Five more random lengths between 1 and 330.
  for (int i = 0; i < 5; ++i) lengths.push_back(1 + static_cast<int>(random() % 330));
  for (int length : lengths) {
    const std::size_t l = static_cast<std::size_t>(length);
    // Up to 3999 keys, possibly none; at L = 330 there is at least one.
    const std::size_t count = random() % 4000 + (length == 330 ? 1 : 0);
    // A pool of stems shared by many keys makes runs of equal beginnings
    // and exact duplicates.
    std::vector<std::string> stems(random() % 50 + 1);
    for (auto& stem : stems) {
      stem.resize(random() % (l + 1));
      for (char& ch : stem) ch = static_cast<char>(alphabet[random() % sizeof alphabet]);
    }
    std::vector<char> keys;
    for (std::size_t k = 0; k < count; ++k) {
      // Keys are padded to L from a shared stem, two times in three with a blank and otherwise
      // with a random byte, which gives runs of equal beginnings and exact duplicates.
      std::string key = stems[random() % stems.size()];
      while (key.size() < l) key.push_back(random() % 3 ? ' ' : static_cast<char>(alphabet[random() % sizeof alphabet]));
      keys.insert(keys.end(), key.begin(), key.begin() + static_cast<std::ptrdiff_t>(l));
    }
    SCOPED_TRACE("L=" + std::to_string(length) + " K=" + std::to_string(count));

    KeyIndex index = KeyIndex::build(keys, length);
    Bytes file = writeIndex(index, "r.idx", "word", "words.dbf", 9);
    std::vector<Entry> walked;
    ParsedIndex parsed = parseAndCheck(file, walked);
    std::vector<Entry> sorted = sortedEntries(keys, length);
    EXPECT_EQ(parsed.keyCount, count);
    // The in-order walk of the file must equal the independently sorted entries, ties in record
    // order.
    EXPECT_TRUE(walked == sorted);
    for (std::size_t position = 0; position < count; ++position) {
      ASSERT_EQ(index.recordAt(position), sorted[position].record);
      ASSERT_EQ(index.positionOf(sorted[position].record), position);
    }

    int hits = 0;
    for (int s = 0; s < 400; ++s) {
      std::string text;
      // Three texts in four start as a prefix, 0 to L bytes long, of an existing key. Then a byte
      // is added, blanks are appended, the last byte is changed or nothing is done, so the texts
      // range over hits, near misses and texts longer than L.
      if (count > 0 && random() % 4 != 0) {
        const Entry& from = sorted[random() % count];
        text = from.key.substr(0, random() % (l + 1));
      }
      switch (random() % 4) {
        case 0: text.push_back(static_cast<char>(alphabet[random() % sizeof alphabet])); break;
        case 1: text.append(random() % 4, ' '); break;
        case 2: if (!text.empty()) text.back() = static_cast<char>(alphabet[random() % sizeof alphabet]); break;
        default: break;
      }
      auto position = index.seek(text);
      std::uint32_t found = position ? index.recordAt(*position) : 0;
      // KeyIndex::seek must give the same record as the walk down the written tree, with 0
      // standing for no match.
      ASSERT_EQ(found, treeSeek(parsed, text)) << "text of " << text.size() << " bytes";
      hits += found != 0;
    }
    if (count > 0) {
      // At least 100 of the 400 texts must find a key, so the comparison does not rest on misses
      // alone.
      EXPECT_GT(hits, 100);
    }
  }
}

}  // namespace
}  // namespace platform
