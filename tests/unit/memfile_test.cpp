/*
 * Exercises parseMemFile on byte images built with memfile_bytes, and restoreMemFile on files
 * written to a scratch directory. The record form uses 32-byte headers and an optional end byte;
 * the older form uses a 10-byte name and a 32-byte descriptor. parse records every callback into
 * Parsed in call order, so tests can check names and values, including the names handed over
 * before a failure. The parsing tests cover each value kind, names and text edge cases, truncation
 * to decimals, date conversion, damaged files and every prefix of valid files. RestoreTest routes
 * alerts to a RecordingAlert so the raised error codes can be compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "tests/unit/test_support.h"
#include "memfile_bytes.h"
#include "platform/alert.h"
#include "platform/memfile.h"
#include "platform/memvars.h"

namespace platform {
namespace {

namespace mb = memfile_bytes;
using testsupport::RecordingAlert;
using testsupport::writeFile;

// What a parse handed over, in order; a variable without a value as nullopt.
struct Parsed {
  // Holds parseMemFile's return value; it stays false until parse assigns it.
  bool ok = false;
  // Name and value pairs in callback order; a record without a value, such as a 'U' record,
  // arrives as nullopt.
  std::vector<std::pair<std::string, std::optional<Value>>> vars;
  // Uses vector::at, so asking for an index past the handed-over variables throws instead of
  // reading out of range.
  const std::optional<Value>& at(std::size_t i) const { return vars.at(i).second; }
};

// Takes a string_view, so the prefix test can pass slices of one buffer without copying them.
Parsed parse(std::string_view bytes) {
  Parsed out;
  out.ok = parseMemFile(bytes, [&](const std::string& name, std::optional<Value> value) {
    out.vars.emplace_back(name, std::move(value));
  });
  return out;
}

std::vector<std::string> namesOf(const Parsed& p) {
  std::vector<std::string> names;
  for (const auto& v : p.vars) names.push_back(v.first);
  return names;
}

// ASSERT_TRUE inside this void helper returns only from the helper; the calling test still fails
// but carries on.
void expectText(const std::optional<Value>& v, std::string_view text, Kind kind = Kind::Character) {
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->kind, kind);
  EXPECT_EQ(v->text, text);
}

// Compares the double exactly, so callers pass the value the parser must produce after truncation,
// for example 3.14 for 3.14159 at two decimals.
void expectNumber(const std::optional<Value>& v, double value, int decimals) {
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->kind, Kind::Number);
  EXPECT_EQ(v->number.value, value);
  EXPECT_EQ(v->number.decimals, decimals);
}

// One record of every letter the builder offers, ending with the end byte; 'M', 'E' and 'V'
// records come back as Character text, and 'F' and 'I' records come back as Number.
TEST(MemFileTest, RecordFormReadsEveryKind) {
  const std::string file =
      mb::text("v4", "inv") + mb::text("memo", "long text", 'M') + mb::text("e", "", 'E') +
      mb::text("vee", "v", 'V') + mb::number("n", 3.25, 2) + mb::number("f", -7, 0, 'F') +
      mb::number("i", 42, 0, 'I') + mb::date("d", 2451545.0) + mb::logical("yes", true) +
      mb::logical("no", false) + mb::screen("scr", std::string("A\x07\0B", 4)) +
      mb::noValue("none") +
      mb::array("arr", {mb::text("x", "one"), mb::number("x", 2, 0),
                        mb::array("x", {mb::logical("x", true)}), mb::noValue("x")}) +
      mb::kEnd;
  Parsed p = parse(file);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(namesOf(p), (std::vector<std::string>{"v4", "memo", "e", "vee", "n", "f", "i", "d",
                                                  "yes", "no", "scr", "none", "arr"}));
  expectText(p.at(0), "inv");
  expectText(p.at(1), "long text");
  expectText(p.at(2), "");
  expectText(p.at(3), "v");
  expectNumber(p.at(4), 3.25, 2);
  expectNumber(p.at(5), -7, 0);
  expectNumber(p.at(6), 42, 0);
  ASSERT_TRUE(p.at(7));
  EXPECT_EQ(p.at(7)->kind, Kind::Date);
  EXPECT_EQ(p.at(7)->julianDay, 2451545);
  // Julian day 2451545 shows as 01/01/00 in the two-digit-year display form.
  EXPECT_EQ(displayForm(*p.at(7)), "01/01/00");
  EXPECT_TRUE(p.at(8)->logical);
  EXPECT_EQ(p.at(8)->kind, Kind::Logical);
  EXPECT_FALSE(p.at(9)->logical);
  // The screen bytes hold a NUL, so the string is built with an explicit length of 4; all four
  // bytes come back because screen records carry no terminator.
  expectText(p.at(10), std::string("A\x07\0B", 4), Kind::Screen);
  // A 'U' record hands over its name with nullopt, while a 'U' element inside an array becomes a
  // Nil element, as checked below.
  EXPECT_FALSE(p.at(11).has_value());
  const Value& arr = *p.at(12);
  ASSERT_EQ(arr.kind, Kind::Array);
  ASSERT_EQ(arr.elements.size(), 4u);
  EXPECT_EQ(arr.elements[0].text, "one");
  EXPECT_EQ(arr.elements[1].number.value, 2);
  ASSERT_EQ(arr.elements[2].kind, Kind::Array);
  EXPECT_TRUE(arr.elements[2].elements.at(0).logical);
  EXPECT_EQ(arr.elements[3].kind, Kind::Nil);
}

TEST(MemFileTest, RecordFormEndsWithOrWithoutTheEndByte) {
  const std::string records = mb::text("a", "1") + mb::text("b", "2");
  // Anything after the end byte, here "junk", is not read as records.
  for (const std::string& file : {records, records + mb::kEnd, records + mb::kEnd + "junk"}) {
    Parsed p = parse(file);
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(namesOf(p), (std::vector<std::string>{"a", "b"}));
  }
  // Twelve bytes or more that start with the end byte: an empty file.
  Parsed empty = parse(std::string(1, '\x1A') + std::string(10, '\0') + '\x80');
  EXPECT_TRUE(empty.ok);
  EXPECT_TRUE(empty.vars.empty());
}

TEST(MemFileTest, NamesStopAtNulAndIgnoreByteTen) {
  // mb::text copies at most 11 name bytes, so a ten-letter name leaves byte 10 NUL until it is
  // overwritten with 'Z' on the next line.
  std::string longName = mb::text("ABCDEFGHIJ", "x");
  longName[10] = 'Z';  // byte 10 is taken as NUL whatever it holds
  // The second name holds an embedded NUL and is cut there, giving "ab".
  Parsed p = parse(longName + mb::text(std::string("ab\0cd", 5), "y"));
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(namesOf(p), (std::vector<std::string>{"ABCDEFGHIJ", "ab"}));
}

TEST(MemFileTest, TextLosesItsLastByteAndRefusesAnEarlierNul) {
  // A 'C' record of length 3 with no NUL: the last data byte is dropped as though it were the
  // terminator, leaving "ab".
  std::string noNul = mb::withLength("t", 'C', 3) + "abc";
  Parsed p = parse(noNul);
  ASSERT_TRUE(p.ok);
  expectText(p.at(0), "ab");
  // A NUL before the last byte makes the whole parse fail.
  EXPECT_FALSE(parse(mb::withLength("t", 'C', 4) + std::string("a\0c\0", 4)).ok);
  // Length 0 is accepted; there is no byte to drop.
  EXPECT_TRUE(parse(mb::withLength("t", 'C', 0) + mb::kEnd).ok);
}

TEST(MemFileTest, NumbersAreBroughtToTheirDecimals) {
  struct Case {
    double stored;
    unsigned decimals;
    double restored;
  };
  const double huge = 1e300;
  // Values are cut toward zero at their decimals. 2.7 at 0 decimals stays 2.7 because cutting to 2
  // would shift it by 0.7. 2.3 becomes 2 with a shift of 0.3, and 0.29 at one decimal becomes 0.2
  // with a shift of 0.09.
  const Case cases[] = {
      {3.14159, 2, 3.14},  // truncated, not rounded
      {2.675, 2, 2.67},
      {0.1 + 0.2, 1, 0.3},
      {-1.239, 2, -1.23},
      {2.3, 0, 2},
      {2.7, 0, 2.7},       // truncation would move it by more than 0.49
      {-2.7, 0, -2.7},
      {0.29, 1, 0.2},
      {huge, 2, huge},     // too large to scale: kept
      {5, 255, 5},
  };
  for (const auto& c : cases) {
    Parsed p = parse(mb::number("n", c.stored, c.decimals));
    ASSERT_TRUE(p.ok);
    expectNumber(p.at(0), c.restored, static_cast<int>(c.decimals));
  }
  // NaN comes through the decimal step unchanged; isnan is used because NaN never compares equal.
  Parsed nan = parse(mb::number("n", std::numeric_limits<double>::quiet_NaN(), 2));
  ASSERT_TRUE(nan.ok);
  EXPECT_TRUE(std::isnan(nan.at(0)->number.value));
}

TEST(MemFileTest, DatesCountDaysFromTheRuntimesOrigin) {
  // The runtime's day 0 (Julian day 1721425) is the empty date; so are days
  // no calendar holds.
  for (double empty : {1721425.0, 0.0, std::numeric_limits<double>::infinity(), 1e300}) {
    Parsed p = parse(mb::date("d", empty));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.at(0)->kind, Kind::Date);
    EXPECT_EQ(displayForm(*p.at(0)), "  /  /  ") << empty;
  }
  // The fraction .7 is dropped, keeping Julian day 2460000, shown as 02/24/23.
  Parsed p = parse(mb::date("d", 2460000.7));
  EXPECT_EQ(p.at(0)->julianDay, 2460000);
  EXPECT_EQ(displayForm(*p.at(0)), "02/24/23");
}

// In the older form, the last entry uses a full ten-byte name with a 'U' descriptor and so hands
// over nullopt.
TEST(MemFileTest, OlderFormReadsEveryKind) {
  const std::string file =
      mb::older("v4", mb::olderTextValue("ass")) + mb::older("n", mb::olderNumberValue(1.239, 2)) +
      mb::older("t", mb::olderLogicalValue(true)) + mb::older("f", mb::olderLogicalValue(false)) +
      mb::older("d", mb::olderDateValue(730120)) +
      mb::older("list", mb::olderArrayValue(2, 0, {mb::olderTextValue("a"),
                                                   mb::olderNumberValue(7, 0)})) +
      mb::older("grid", mb::olderArrayValue(2, 3, {mb::olderNumberValue(1, 0),
                                                   mb::olderNumberValue(2, 0),
                                                   mb::olderNumberValue(3, 0),
                                                   mb::olderNumberValue(4, 0),
                                                   mb::olderNumberValue(5, 0),
                                                   mb::olderNumberValue(6, 0)})) +
      mb::older("ABCDEFGHIJ", mb::descriptor('U', 0, 0));
  Parsed p = parse(file);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(namesOf(p),
            (std::vector<std::string>{"v4", "n", "t", "f", "d", "list", "grid", "ABCDEFGHIJ"}));
  expectText(p.at(0), "ass");
  // 1.239 at two decimals comes back as 1.23, the same cut as in the record form.
  expectNumber(p.at(1), 1.23, 2);
  EXPECT_TRUE(p.at(2)->logical);
  EXPECT_FALSE(p.at(3)->logical);
  // 730120 passes 146159, 292259, 438359 and 584459: four days are added.
  EXPECT_EQ(p.at(4)->julianDay, 730124 + 1721425);
  const Value& list = *p.at(5);
  ASSERT_EQ(list.elements.size(), 2u);
  EXPECT_EQ(list.elements[0].text, "a");
  EXPECT_EQ(list.elements[1].number.value, 7);
  // An older array with count 2 and 3 columns becomes 2 nested arrays of 3 elements; the sixth
  // stored element, 6, lands at row 1, column 2.
  const Value& grid = *p.at(6);
  ASSERT_EQ(grid.elements.size(), 2u);
  ASSERT_EQ(grid.elements[1].elements.size(), 3u);
  EXPECT_EQ(grid.elements[1].elements[2].number.value, 6);
  EXPECT_FALSE(p.at(7).has_value());
}

TEST(MemFileTest, OlderDateCorrectionComparesAfterEachAddition) {
  struct Case {
    std::int32_t stored;
    std::int64_t dayCount;
  };
  // Each threshold is compared with the count already corrected. For example, 292259 first passes
  // 146159 and becomes 292260, which then passes 292259 and ends at 292261. 292258 becomes 292259,
  // which does not pass 292259, so it stays there. Zero and negative counts are not moved.
  const Case cases[] = {{146159, 146159}, {146160, 146161}, {292258, 292259}, {292259, 292261},
                        {0, 0}, {-5, -5}};
  for (const auto& c : cases) {
    Parsed p = parse(mb::older("d", mb::olderDateValue(c.stored)));
    ASSERT_TRUE(p.ok);
    // A count of 0 maps to Julian day 0, not to the origin 1721425.
    EXPECT_EQ(p.at(0)->julianDay, c.dayCount == 0 ? 0 : c.dayCount + 1721425) << c.stored;
  }
}

// Every damaged file fails; the variables before the fault stay handed over,
// and the failing record's own name is declared.
TEST(MemFileTest, DamagedFilesFailAfterKeepingWhatCameBefore) {
  const std::string good = mb::text("keep", "k");
  std::string deep = mb::logical("x", true);
  // Wraps the logical in 65 array levels, one more than ArraysNestSixtyFourDeep accepts.
  for (int i = 0; i < 65; ++i) deep = mb::array("x", {deep});
  std::string unknown = mb::text("bad", "b");
  // Byte 11 is the type byte; 'X' with the high bit set is not a known kind.
  unknown[11] = static_cast<char>(0x80 | 'X');
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> names;
  };
  // Each case lists the names handed over before the failure. A fault in a record's data still
  // hands over that record's name, while a file too short for a first header hands over nothing.
  const Case cases[] = {
      {"empty", "", {}},
      {"lone end byte", mb::kEnd, {}},
      {"eleven bytes", good.substr(0, 11), {}},
      {"cut header", good + good.substr(0, 31), {"keep"}},
      {"cut text", good + mb::text("bad", "long text").substr(0, 40), {"keep", "bad"}},
      {"length past the file", good + mb::withLength("bad", 'C', 65535) + "abc",
       {"keep", "bad"}},
      {"cut number", good + mb::number("bad", 1, 0).substr(0, 39), {"keep", "bad"}},
      {"cut logical", good + mb::logical("bad", true).substr(0, 32), {"keep", "bad"}},
      {"unknown letter", good + unknown, {"keep", "bad"}},
      {"lower-case letter", good + mb::header("bad", mb::typed('c'), 1, 0) + '\0',
       {"keep", "bad"}},
      {"NUL inside text", good + mb::withLength("bad", 'C', 3) + std::string("a\0\0", 3),
       {"keep", "bad"}},
      {"array count past the file", good + mb::withLength("bad", 'A', 65535) + mb::text("", "e"),
       {"keep", "bad"}},
      {"damaged element", good + mb::array("bad", {mb::text("", "e").substr(0, 33)}),
       {"keep", "bad"}},
      {"arrays nested too deep", good + deep, {"keep", "x"}},
      {"older cut descriptor", mb::older("keep", mb::olderTextValue("k")) + mb::olderName("bad"),
       {"keep"}},
      {"older end byte", mb::older("keep", mb::olderTextValue("k")) + mb::kEnd, {"keep"}},
      {"older text past the file",
       mb::older("keep", mb::olderTextValue("k")) + mb::older("bad", mb::descriptor('C', 0xFFFFFFFF, 0)),
       {"keep", "bad"}},
      {"older array past the file",
       mb::older("bad", mb::olderArrayValue(0xFFFFFFFF, 0xFFFF, {mb::olderTextValue("e")})),
       {"bad"}},
      {"older unknown letter", mb::older("bad", mb::descriptor('Q', 0, 0)), {"bad"}},
  };
  for (const auto& c : cases) {
    Parsed p = parse(c.bytes);
    EXPECT_FALSE(p.ok) << c.what;
    EXPECT_EQ(namesOf(p), c.names) << c.what;
    // Only the failing record's entry is checked for nullopt; "keep" is a good record and carries
    // a value.
    if (!p.vars.empty() && p.vars.back().first != "keep") {
      EXPECT_FALSE(p.vars.back().second) << c.what;
    }
  }
}

TEST(MemFileTest, ArraysNestSixtyFourDeep) {
  std::string nested = mb::logical("x", true);
  // Builds 64 array levels around one logical; the walk below follows element 0 down all 64 levels
  // to reach it.
  for (int i = 0; i < 64; ++i) nested = mb::array("x", {nested});
  Parsed p = parse(nested);
  ASSERT_TRUE(p.ok);
  const Value* v = &*p.at(0);
  for (int i = 0; i < 64; ++i) v = &v->elements.at(0);
  EXPECT_TRUE(v->logical);
}

// Every prefix of a valid file either reads cleanly, when it ends on a record
// boundary, or fails; never anything else.
TEST(MemFileTest, EveryPrefixReadsCleanlyOrFails) {
  struct Form {
    std::vector<std::string> records;
    std::string end;
  };
  // The record form ends with the end byte, while the older form here has none, so only its record
  // ends are boundaries.
  const Form forms[] = {
      {{mb::text("v4", "inventors"), mb::number("n", 2.5, 1),
        mb::array("a", {mb::text("", "x"), mb::date("", 2451545)}), mb::noValue("u"),
        mb::logical("l", true)},
       mb::kEnd},
      {{mb::older("v4", mb::olderTextValue("inv")), mb::older("n", mb::olderNumberValue(2, 0)),
        mb::older("a", mb::olderArrayValue(1, 0, {mb::olderLogicalValue(true)}))},
       ""},
  };
  for (const auto& form : forms) {
    std::string file;
    std::vector<std::size_t> boundaries;
    for (const auto& r : form.records) {
      file += r;
      boundaries.push_back(file.size());
    }
    file += form.end;
    // The position after the end byte is a boundary too, besides the one just before it.
    if (!form.end.empty()) boundaries.push_back(file.size());
    for (std::size_t n = 0; n <= file.size(); ++n) {
      Parsed p = parse(std::string_view(file).substr(0, n));
      bool boundary = std::find(boundaries.begin(), boundaries.end(), n) != boundaries.end();
      // A prefix must end on a boundary and be at least 12 bytes to read cleanly; n = 0 is no
      // boundary and fails like the empty file.
      EXPECT_EQ(p.ok, boundary && n >= 12) << "prefix " << n;
    }
  }
}

// The handler is attached in SetUp, after the scratch directory is set up; vars is built on the
// same alert object.
class RestoreTest : public testsupport::ScratchDirTest {
 protected:
  RecordingAlert handler;
  ErrorAlert alert;
  MemVars vars{alert};
  void SetUp() override {
    ScratchDirTest::SetUp();
    alert.setHandler(&handler);
  }
};

TEST_F(RestoreTest, AddsToTheVariablesThatExist) {
  vars.assign("VCOS", Value::character("y"));
  vars.assign("other", Value::character("stays"));
  vars.assign("kept", Value::character("untouched"));
  writeFile("vsave.mem", mb::text("vcos", "n") + mb::noValue("KEPT") + mb::noValue("fresh") +
                             mb::number("ABCDEFGHIJ", 4, 0) + mb::kEnd);
  // Given "vsave" without an extension, restoreMemFile reads vsave.mem.
  EXPECT_TRUE(restoreMemFile("vsave", vars, alert));
  EXPECT_TRUE(handler.errors.empty());
  // "vcos" replaces the value of the existing "VCOS", so names match regardless of case.
  EXPECT_EQ(vars.peek("vcos")->text, "n");
  EXPECT_EQ(vars.peek("other")->text, "stays");
  // A 'U' record for an existing variable leaves its value in place, but for a new name it creates
  // the variable without a value.
  EXPECT_EQ(vars.peek("kept")->text, "untouched");
  EXPECT_TRUE(vars.exists("fresh"));
  EXPECT_FALSE(vars.peek("fresh"));
  // Names match on their first ten characters.
  EXPECT_EQ(vars.peek("abcdefghijKLM")->number.value, 4);
}

TEST_F(RestoreTest, AFaultShowsRestoreFailedAndKeepsWhatCameBefore) {
  vars.assign("v4", Value::character("old"));
  // The second record is cut after 34 bytes, two bytes into its text data.
  writeFile("maps.mem", mb::text("first", "1") + mb::text("v4", "new").substr(0, 34));
  EXPECT_FALSE(restoreMemFile("maps.mem", vars, alert));
  ASSERT_EQ(handler.codes(), std::vector<int>{err::kRestore});
  EXPECT_EQ(handler.errors[0].description, "RESTORE failed");
  // "first" was restored before the fault, while v4 keeps its old value even though its record was
  // reached.
  EXPECT_EQ(vars.peek("first")->text, "1");
  EXPECT_EQ(vars.peek("v4")->text, "old");
}

TEST_F(RestoreTest, AFileThatCannotBeOpenedShowsTheOpenAlert) {
  EXPECT_FALSE(restoreMemFile("missing", vars, alert));
  EXPECT_EQ(handler.codes(), std::vector<int>{err::kOpen});
  ::mkdir("dir.mem", 0755);
  // dir.mem exists but is a directory, so it also raises the open alert; handler keeps each code,
  // so there are now two.
  EXPECT_FALSE(restoreMemFile("dir", vars, alert));
  EXPECT_EQ(handler.codes(), (std::vector<int>{err::kOpen, err::kOpen}));
}

}  // namespace
}  // namespace platform
