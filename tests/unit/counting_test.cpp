// The occurrence counting: each address counted at the place that its key
// finds in the index of words.dbf, in its document's row of matrix.dbf,
// compared as whole files; the failures that the alert shows; and a
// generated map counted against the generator's own addresses.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/unit/occurrence_fixture.h"
#include "tools/map_generator.h"

namespace occurrence_test {
namespace {

// Adds nothing to OccurrenceTest except a suite name of its own for the counting tests.
class CountingTest : public OccurrenceTest {};

// A case's description with its letters and digits only, as its test name.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  // Keeps only letters and digits, so "a key that begins a longer place" becomes
  // "akeythatbeginsalongerplace"; two cases whose texts differ only in punctuation or spaces would
  // get the same name.
  std::string name;
  // The cast to unsigned char keeps isalnum defined for bytes above 127.
  for (const char* p = info.param.what; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

struct CountCase {
  const char* what;
  std::vector<std::string> places;
  std::vector<AddressRecord> addresses;  // the last holds D
  std::vector<std::vector<int>> counts;  // D rows of N cells
  int rowWrites;                         // groups of equal nr that counted something
  // Width of the WORD field in words.dbf. The case with width 10 shows that a key is compared over
  // this width only.
  int wordWidth = 30;
};

// Lets gtest print a failing case by its description instead of the struct's bytes.
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.what; }

class CountCaseTest : public CountingTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountCaseTest, CountsEachAddressAtThePlaceItsKeyFinds) {
  const auto& c = GetParam();
  // The second figure, 10, matches the VARNAME width in kWordsFields.
  const WordsLayout layout{c.wordWidth, 10};
  givenMap(wordsTable(placesNamed(c.places), layout, false, 1), addressTable(c.addresses));
  // A stale nr.ntx is planted; after the run it must be gone, and nr.idx and words.idx must exist.
  writeFile("nr.ntx", "left by another program");

  numberAndCount();

  EXPECT_TRUE(handler.errors.empty());
  const long documents = static_cast<long>(c.counts.size());
  // The counter advances by 2 × D plus rowWrites: for the first case D is 3 and two groups count
  // something, so the advance is 2·3 + 2 = 8.
  EXPECT_EQ(readFile("matrix.dbf"),
            matrixTable(columnNames(c.places.size()), cellsOf(c.counts),
                        counterAfter(1, 2 * documents + c.rowWrites)));
  // The counting reads words.dbf only.
  EXPECT_EQ(readFile("words.dbf"),
            wordsTable(placesNamed(c.places), layout, true, counterAfter(1, static_cast<long>(c.places.size()))));
  EXPECT_FALSE(std::filesystem::exists("nr.ntx"));
  EXPECT_TRUE(std::filesystem::exists("nr.idx"));
  EXPECT_TRUE(std::filesystem::exists("words.idx"));
  // After the run, all three work areas must be closed.
  for (int area : {1, 2, 3}) {
    rt.tables.select(area);
    EXPECT_FALSE(rt.tables.used()) << area;
  }
}

// Traced for the first case: P0000001 counts Springfield once and Eindhoven twice, giving row {1,
// 2}; no address has P0000002, so row 2 stays zero; P0000003 gives {0, 1}. D is 3, taken from the
// last record, and two nr groups write a row. In the third case the four different nr strings all
// land in row 12, each as its own group, so rowWrites is 4.
INSTANTIATE_TEST_SUITE_P(
    Keys, CountCaseTest,
    ::testing::Values(
        CountCase{"several addresses, one of them twice at a place, and a number no address has",
                  {"Springfield IL, US", "Eindhoven, NL"},
                  {{"P0000001", "Springfield", "IL", "US"},
                   {"P0000001", "Eindhoven", "", "NL"},
                   {"P0000001", "Eindhoven", "", "NL"},
                   {"P0000003", "Eindhoven", "", "NL"}},
                  {{1, 2}, {0, 0}, {0, 1}},
                  2},
        CountCase{"stored out of nr order",
                  {"A, NL", "B, NL"},
                  {{"P0000002", "A", "", "NL"},
                   {"P0000001", "B", "", "NL"},
                   {"P0000002", "B", "", "NL"},
                   {"P0000001", "B", "", "NL"},
                   {"P0000003", "A", "", "NL"}},
                  {{0, 2}, {1, 1}, {1, 0}},
                  3},
        CountCase{"nr values of one document: groups that add to one row",
                  {"A, NL"},
                  {{"P12", "A", "", "NL"}, {"Q12", "A", "", "NL"}, {"P012", "A", "", "NL"},
                   {"P0000012", "A", "", "NL"}},
                  {{0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}, {4}},
                  4},
        CountCase{"a key that begins a longer place",
                  {"Springfield, USA"},
                  {{"P0000001", "Springfield", "", "US"}},
                  {{1}},
                  1},
        CountCase{"a place equal to the key comes before longer ones",
                  {"Springfield, USA", "Springfield, US"},
                  {{"P0000001", "Springfield", "", "US"}},
                  {{0, 1}},
                  1},
        CountCase{"an empty country: the first place in key order",
                  {"Springfield, US", "Springfield, DE"},
                  {{"P0000001", "Springfield", "", ""}},
                  {{0, 1}},
                  1},
        CountCase{"a state that begins with a blank or a control byte is absent",
                  {"Springfield IL, US", "Springfield, US"},
                  {{"P0000001", "Springfield", " IL", "US"}, {"P0000002", "Springfield", "\tIL", "US"}},
                  {{0, 1}, {0, 1}},
                  2},
        CountCase{"a blank city with a state",
                  {" IL, US", ", "},
                  {{"P0000001", "", "IL", "US"}, {"P0000002", "", "", ""}},
                  {{1, 0}, {0, 1}},
                  2},
        CountCase{"duplicate places: the lower record number",
                  {"Delft, NL", "Delft, NL"},
                  {{"P0000001", "Delft", "", "NL"}},
                  {{1, 0}},
                  1},
        CountCase{"a key longer than word: compared over the field's width",
                  {"Eindhovenx", "Eindhoven,"},
                  {{"P0000001", "Eindhoven", "", "NL"}},
                  {{0, 1}},
                  1,
                  10},
        CountCase{"keys match case-sensitively",
                  {"Eindhoven, NL"},
                  {{"P0000001", "EINDHOVEN", "", "NL"}, {"P0000002", "eindhoven", "", "NL"}},
                  {{0}, {0}},
                  0}),
    caseName<CountCase>);

// Addresses of document 5 and of "P" (document 0) find place A but have no row, so each brings an
// alert. Z is found nowhere and passes silently. Only P0000001 counts, so the counter advance is
// 2·2 + 1.
TEST_F(CountingTest, AFoundPlaceWithoutARowBringsTheEndOfFileAlert) {
  // D = 2 comes from the last record; document 5 and document 0 (an `nr`
  // of one character) have no row. Their unfound places pass silently.
  givenMap(wordsTable(placesNamed({"A, NL"}), {}, false, 1),
           addressTable({{"P0000005", "A", "", "NL"},
                         {"P0000005", "Z", "", "NL"},
                         {"P", "A", "", "NL"},
                         {"P0000001", "A", "", "NL"},
                         {"P0000002", "Z", "", "NL"}}));

  numberAndCount();

  // One alert for document 5 and one for document 0. The counting goes on after each, so row 1
  // still gets its count.
  ASSERT_EQ(handler.codes(), (std::vector<int>{334, 334}));
  EXPECT_EQ(handler.errors[0].description, "attempt to replace FIELD on EOF;area MATRIX");
  EXPECT_EQ(readFile("matrix.dbf"), matrixTable({"v1"}, cellsOf({{1}, {0}}), counterAfter(1, 4 + 1)));
}

TEST_F(CountingTest, ACellPastSixDigitsIsLeftBlank) {
  givenMap(wordsTable(placesNamed({"A, NL", "B, NL"}), {}, false, 1),
           addressTable({{"P0000001", "A", "", "NL"}, {"P0000001", "B", "", "NL"}}));
  // Only the numbering runs here, so that the matrix cell can be primed before the counting
  // starts.
  numberPlaces();
  rt.tables.replace(1, platform::Value::numeric({999999, 0, 0}));  // area 3, row 1
  netbuild::countOccurrences(rt, state);

  // Adding 1 to the primed 999999 gives 1000000, which exceeds the six digits of the N6.0 field.
  // The result is alert 205 and a blank cell, while v2 still counts 1.
  ASSERT_EQ(handler.codes(), std::vector<int>{205});
  EXPECT_EQ(handler.errors[0].description,
            "numeric field overflow in assign;1000000.00 = 1000000 > N6.0 field");
  // Row 1 is written back when the counting moves onto it, and again at
  // the close.
  EXPECT_EQ(readFile("matrix.dbf"),
            matrixTable({"v1", "v2"}, {{kBlankCell, cell(1)}}, counterAfter(1, 2 + 2)));
}

// A missing table or field: the alert at the first step that needs it, no
// crash and no hang after Ignore, and exit status 2 after Abort.
struct MissingCase {
  // A short description, used as the test name and printed by PrintTo.
  const char* what;
  std::string words;      // empty: no words.dbf
  std::string addresses;  // empty: no inv.dbf
  // Code and description expected of the first alert.
  int code;
  const char* description;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.what; }

class MissingTest : public CountingTest, public ::testing::WithParamInterface<MissingCase> {};

// The two places and two addresses that the missing-table and missing-field cases share.
const std::vector<std::string> kTwoPlaces = {"A, NL", "B, NL"};
const std::vector<AddressRecord> kTwoAddresses = {{"P0000001", "A", "", "NL"},
                                                 {"P0000002", "B", "", "NL"}};

// Builds a table with the field at index `dropped` removed. Each row in `values` still holds a
// value for every field of the full list, and the dropped column's value is skipped.
std::string tableWithout(const std::vector<ExpectedField>& fields, std::size_t dropped,
                         const std::vector<std::vector<std::string>>& values) {
  std::vector<ExpectedField> kept;
  for (std::size_t f = 0; f < fields.size(); ++f)
    if (f != dropped) kept.push_back(fields[f]);
  std::vector<std::string> records;
  for (const auto& row : values) {
    // Each record starts with a blank byte (the record is not deleted), followed by each kept
    // value padded to its field width.
    std::string record = " ";
    for (std::size_t f = 0; f < fields.size(); ++f)
      if (f != dropped) record += padded(row[f], static_cast<std::size_t>(fields[f].width));
    records.push_back(record);
  }
  return expectedTable(kept, records, 1);
}

// The same widths as the default layout: 30 for WORD and 10 for VARNAME.
const std::vector<ExpectedField> kWordsFields = {{"WORD", 'C', 30, 0}, {"VARNAME", 'C', 10, 0}};
const std::vector<std::vector<std::string>> kWordsValues = {{"A, NL", ""}, {"B, NL", ""}};
const std::vector<std::vector<std::string>> kAddressValues = {{"P0000001", "A", "", "NL"},
                                                             {"P0000002", "B", "", "NL"}};

TEST_P(MissingTest, IgnoreGoesOnAndAbortEnds) {
  const auto& c = GetParam();
  if (!c.words.empty()) writeFile("words.dbf", c.words);
  if (!c.addresses.empty()) writeFile("inv.dbf", c.addresses);

  numberAndCount();  // returns: every alert answered with Ignore

  // Only the first alert is checked, because further steps may raise more alerts after an Ignore.
  ASSERT_FALSE(handler.errors.empty());
  EXPECT_EQ(handler.errors[0].code, c.code);
  EXPECT_EQ(handler.errors[0].description, c.description);

  // Cleared so that the second run's codes stand alone. With Abort, that run must end with status
  // 2 after exactly the one alert.
  handler.errors.clear();
  handler.abort = true;
  EXPECT_EQ(testsupport::endStatusOf([&] { numberAndCount(); }), 2);
  EXPECT_EQ(handler.codes(), std::vector<int>{c.code});
}

// A missing file gives code 322 and names its work area: 1 for inv.dbf and 2 for words.dbf. A
// missing field gives 306. Fields 0 to 3 of kAddressFields are nr, city, state and country.
INSTANTIATE_TEST_SUITE_P(
    Missing, MissingTest,
    ::testing::Values(
        MissingCase{"no words.dbf", "", addressTable(kTwoAddresses), 322,
                    "in work area 2;words.dbf: no such file or directory"},
        MissingCase{"no address table", wordsTable(placesNamed(kTwoPlaces), {}, false, 1), "", 322,
                    "in work area 1;inv.dbf: no such file or directory"},
        MissingCase{"no varname", tableWithout(kWordsFields, 1, kWordsValues),
                    addressTable(kTwoAddresses), 306, "field 'varname' does not exist"},
        MissingCase{"no word", tableWithout(kWordsFields, 0, kWordsValues), addressTable(kTwoAddresses),
                    306, "field 'word' does not exist"},
        MissingCase{"no nr", wordsTable(placesNamed(kTwoPlaces), {}, false, 1),
                    tableWithout(kAddressFields, 0, kAddressValues), 306, "field 'nr' does not exist"},
        MissingCase{"no city", wordsTable(placesNamed(kTwoPlaces), {}, false, 1),
                    tableWithout(kAddressFields, 1, kAddressValues), 306, "field 'city' does not exist"},
        MissingCase{"no state", wordsTable(placesNamed(kTwoPlaces), {}, false, 1),
                    tableWithout(kAddressFields, 2, kAddressValues), 306, "field 'state' does not exist"},
        MissingCase{"no country", wordsTable(placesNamed(kTwoPlaces), {}, false, 1),
                    tableWithout(kAddressFields, 3, kAddressValues), 306,
                    "field 'country' does not exist"}),
    caseName<MissingCase>);

// A generated map, stored out of nr order, counted against the generator's
// own list of addresses.
TEST_F(CountingTest, AGeneratedMapCountsEveryAddress) {
  mapgen::MapOptions options;
  options.places = 60;
  options.documents = 40;
  options.seed = 7;
  options.shuffle = true;
  options.memFile = false;
  const mapgen::Map map = mapgen::generateMap(options);
  std::string error;
  // The generator writes words.dbf and the address table itself; on failure it leaves a message in
  // `error`.
  ASSERT_TRUE(mapgen::writeMap(map, options, rt.tables, error)) << error;

  numberAndCount();

  EXPECT_TRUE(handler.errors.empty());
  // A D × N grid of zeros, filled from the generator's own list: documents count from 1, so row
  // a.document - 1, and places from 0.
  auto counts = zeros(options.documents, options.places);
  for (const auto& a : map.addresses) ++counts[a.document - 1][a.place];
  // Every document is one group and counts something.
  const long documents = static_cast<long>(options.documents);
  // With every document one group that counts something, the counter advances by 2·D + D = 3·D.
  EXPECT_EQ(readFile("matrix.dbf"),
            matrixTable(columnNames(options.places), cellsOf(counts), counterAfter(1, 3 * documents)));
}

}  // namespace
}  // namespace occurrence_test
