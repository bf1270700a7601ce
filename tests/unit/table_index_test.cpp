// The index of a work area as the table layer uses it: the controlling key
// order of go top, skip and evaluation, the seek with its found flag, the
// index file's name, and the change counter that the index copies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "table_fixture.h"

namespace platform {
namespace {

using testing::readBytes;

class TableIndexTest : public testing::TableFixture {
 protected:
  // words.dbf: WORD C(6), one record per text, in this order.
  void makeWords(const std::vector<std::string>& words) {
    ASSERT_TRUE(tables.create("words", {{"word", "C", 6, 0}}));
    tables.use("words");
    for (const auto& w : words) {
      tables.appendBlank();
      tables.replace("word", Value::character(w));
    }
  }
  bool index(std::string_view name = "words") {
    return tables.createIndex(name, "word", [&] { return tables.get("word"); });
  }
  std::vector<std::uint32_t> walk() {
    std::vector<std::uint32_t> order;
    for (tables.goTop(); !tables.eof(); tables.skip()) order.push_back(tables.recno());
    return order;
  }
};

TEST_F(TableIndexTest, GoTopSkipAndEvalFollowKeyOrder) {
  makeWords({"pear", "apple", "fig", "apple", "b"});
  ASSERT_TRUE(index());
  EXPECT_TRUE(handler.errors.empty());
  EXPECT_EQ(tables.recno(), 2u);  // the first in key order
  EXPECT_EQ(walk(), (std::vector<std::uint32_t>{2, 4, 5, 3, 1}));
  std::vector<std::uint32_t> evaluated;
  tables.eval([&] { evaluated.push_back(tables.recno()); });
  EXPECT_EQ(evaluated, (std::vector<std::uint32_t>{2, 4, 5, 3, 1}));
  EXPECT_TRUE(tables.eof());
  tables.goBottom();
  EXPECT_EQ(tables.recno(), 1u);
  // Going to a record number is unchanged; a skip from there goes on in key
  // order.
  tables.go(5);
  EXPECT_EQ(tables.recno(), 5u);
  tables.skip();
  EXPECT_EQ(tables.recno(), 3u);
  tables.go(1);
  tables.skip();
  EXPECT_TRUE(tables.eof());
  EXPECT_EQ(tables.recno(), 6u);
}

TEST_F(TableIndexTest, SeekFindsTheFirstKeyThatBeginsWithTheText) {
  makeWords({"pear", "apple", "fig", "apple", "applet"});
  ASSERT_TRUE(index());
  EXPECT_TRUE(tables.seek("app"));
  EXPECT_TRUE(tables.found());
  EXPECT_EQ(tables.recno(), 2u);
  EXPECT_TRUE(tables.seek("applet"));
  EXPECT_EQ(tables.recno(), 5u);
  EXPECT_TRUE(tables.seek("apple "));  // trailing blanks count
  EXPECT_EQ(tables.recno(), 2u);
  EXPECT_TRUE(tables.seek("fig    and more"));  // compared over the key length
  EXPECT_EQ(tables.recno(), 3u);
  tables.skip();  // every move clears the flag
  EXPECT_FALSE(tables.found());
  EXPECT_EQ(tables.recno(), 1u);

  EXPECT_FALSE(tables.seek("banana"));
  EXPECT_FALSE(tables.found());
  EXPECT_TRUE(tables.eof());
  EXPECT_EQ(tables.recno(), 6u);
  EXPECT_TRUE(handler.errors.empty());
}

TEST_F(TableIndexTest, EmptyTable) {
  makeWords({});
  ASSERT_TRUE(index());
  EXPECT_TRUE(tables.eof());
  EXPECT_FALSE(tables.seek("a"));
  EXPECT_TRUE(handler.errors.empty());
  EXPECT_EQ(fileSize("words.idx"), 1024);
}

TEST_F(TableIndexTest, CreationBringsTheHeaderUpToDateAndTheIndexCopiesTheCounter) {
  makeWords({"b", "a"});  // two appends, one write-back so far, one pending
  ASSERT_TRUE(index());
  // Written now, not at the close: two records, counter 1 + 4.
  std::string table = readBytes("words.dbf");
  EXPECT_EQ(table[4], 2);
  EXPECT_EQ(table[31], 5);
  std::string idx = readBytes("words.idx");
  ASSERT_GE(idx.size(), 1024u);
  EXPECT_EQ(idx[0], 'R');
  EXPECT_EQ(idx[7], 5);

  // A change while the index is open: the close copies the new counter.
  tables.go(1);
  tables.replace("word", Value::character("c"));
  tables.close();
  table = readBytes("words.dbf");
  idx = readBytes("words.idx");
  EXPECT_EQ(table[31], 6);
  EXPECT_EQ(idx[7], 6);
}

TEST_F(TableIndexTest, FileNames) {
  makeWords({"x"});
  ASSERT_TRUE(index("  nr extra"));
  EXPECT_TRUE(fileExists("nr.idx"));
  ASSERT_TRUE(index("keys.ndx"));
  EXPECT_TRUE(fileExists("keys.ndx"));
  // Creating an index of a name that exists replaces the file.
  ASSERT_TRUE(index("nr"));
  EXPECT_TRUE(fileExists("nr.idx"));
}

TEST_F(TableIndexTest, KeyLengthAndExpressionLimits) {
  makeWords({"x"});
  const auto check = [&](std::string_view expression, std::function<Value()> key, const std::string& text) {
    handler.errors.clear();
    EXPECT_FALSE(tables.createIndex("bad", expression, key));
    ASSERT_EQ(handler.errors.size(), 1u);
    EXPECT_EQ(handler.errors[0].code, err::kIndex);
    EXPECT_EQ(handler.errors[0].description, text);
    EXPECT_FALSE(fileExists("bad.idx"));
    EXPECT_TRUE(tables.eof());
  };
  check("long", [] { return Value::character(std::string(331, ' ')); },
        "index key length (331) error, supported is 1 ... 330");
  check("empty", [] { return Value::character(""); }, "index key length (0) error, supported is 1 ... 330");
  check(std::string(430, 'w'), [&] { return tables.get("word"); }, "index expression length error");
}

TEST_F(TableIndexTest, FileThatCannotBeCreatedLeavesNoIndex) {
  makeWords({"b", "a"});
  // An index file of the name held by another process's lock: it keeps its
  // bytes.
  testing::writeBytes("held.idx", "held");
  const int holder = ::open("held.idx", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  EXPECT_FALSE(index("held"));
  ::close(holder);
  EXPECT_EQ(testing::readBytes("held.idx"), "held");
  EXPECT_TRUE(handler.errors.empty());  // a silent warning
  EXPECT_TRUE(tables.eof());
  EXPECT_EQ(walk(), (std::vector<std::uint32_t>{1, 2}));
  tables.go(1);
  EXPECT_FALSE(tables.seek("a"));
  EXPECT_FALSE(tables.found());
  ASSERT_EQ(handler.errors.size(), 1u);
  EXPECT_EQ(handler.errors[0].description, "no active indexes in area WORDS ");
}

TEST_F(TableIndexTest, DirectoryAtTheFileNameIsReported) {
  makeWords({"b", "a"});
  ::mkdir("held.idx", 0755);
  EXPECT_FALSE(index("held"));
  ASSERT_EQ(handler.errors.size(), 1u);
  EXPECT_EQ(handler.errors[0].code, err::kCreate);
  EXPECT_EQ(handler.errors[0].description, "create error;held.idx: is a directory");
  EXPECT_TRUE(tables.eof());
  EXPECT_EQ(walk(), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(TableIndexTest, CreationClearsTheFoundFlagAndReplacesTheIndex) {
  makeWords({"b", "a", "c"});
  ASSERT_TRUE(index("one"));
  ASSERT_TRUE(tables.seek("c"));
  // A second index, on the key read backwards, is the only order now.
  ASSERT_TRUE(tables.createIndex("two", "word", [&] {
    std::string w = tables.get("word").text;
    return Value::character(w[0] == ' ' ? w : std::string(1, static_cast<char>('z' - (w[0] - 'a'))) + w.substr(1));
  }));
  EXPECT_FALSE(tables.found());
  EXPECT_EQ(walk(), (std::vector<std::uint32_t>{3, 1, 2}));
}

}  // namespace
}  // namespace platform
