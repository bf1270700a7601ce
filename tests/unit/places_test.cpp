// The place numbering and the occurrence table: words.dbf renumbered, the
// structure table temp.dbf, words.idx, D from the last address, and
// matrix.dbf with an explicit 0 in every cell, compared as whole files.
#include <gtest/gtest.h>

#include "tests/unit/occurrence_fixture.h"

namespace occurrence_test {
namespace {

class PlacesTest : public OccurrenceTest {};

// 123 places, so that the names run from v1 over v10 to v123; their keys
// sort in the reverse of record order, so the first record in key order
// is the last one.
std::vector<PlaceRecord> manyPlaces() {
  std::vector<PlaceRecord> places;
  for (int p = 1; p <= 123; ++p) places.push_back({"Place " + std::to_string(1000 - p) + ", NL"});
  places[4].deleted = true;
  return places;
}

TEST_F(PlacesTest, NumbersEveryPlaceAndMakesTheZeroMatrix) {
  const auto places = manyPlaces();
  const WordsLayout exactlyWide{30, 4};  // "v123"
  givenMap(wordsTable(places, exactlyWide, false, 1),
           addressTable({{"P0000002", "Place 999", "", "NL"},
                         {"P0000001", "Nowhere", "", "NL"},
                         {"P0000003", "Place 998", "", "NL"}}));
  // Left by an earlier run: replaced without a word.
  writeFile("temp.dbf", "not a table");
  writeFile("matrix.dbf", "not a table either");

  numberPlaces();

  EXPECT_TRUE(handler.errors.empty());
  auto& t = rt.tables;
  EXPECT_EQ(t.selected(), 3);
  EXPECT_EQ(t.alias(), "MATRIX");
  EXPECT_EQ(t.recno(), 1u);
  t.select(2);
  EXPECT_EQ(t.alias(), "WORDS");
  EXPECT_EQ(t.recno(), 123u);  // the first in key order
  t.select(1);
  EXPECT_EQ(t.recno(), 3u);    // the last record
  EXPECT_FALSE(t.eof());
  EXPECT_EQ(state.vrec.value, 3);
  t.closeAll();

  // Every record written back once by the numbering, the deleted one too.
  EXPECT_EQ(readFile("words.dbf"), wordsTable(places, exactlyWide, true, counterAfter(1, 123)));
  const auto names = columnNames(123);
  EXPECT_EQ(readFile("temp.dbf"), temporaryStructure(names));
  // Three rows, each appended and then filled: six record writes.
  EXPECT_EQ(readFile("matrix.dbf"), matrixTable(names, cellsOf(zeros(3, 123)), counterAfter(1, 6)));

  // words.idx holds every place, made after the renumbering reached the
  // header of words.dbf.
  const std::string index = readFile("words.idx");
  ASSERT_GE(index.size(), 1024u);
  EXPECT_EQ(numberAt(index, 12, 4), 123u);
  EXPECT_EQ(static_cast<unsigned char>(index[7]), counterAfter(1, 123));
  EXPECT_FALSE(std::filesystem::exists("nr.idx"));
}

// Place 10 needs "v10" in a field of width 2.
class NarrowVarnameTest : public PlacesTest {
 protected:
  void SetUp() override {
    givenMap(wordsTable(placesNamed({"A, NL", "B, NL", "C, NL", "D, NL", "E, NL", "F, NL", "G, NL",
                                     "H, NL", "I, NL", "J, NL"}),
                        {30, 2}, false, 1),
             addressTable({{"P0000001", "J", "", "NL"}, {"P0000002", "A", "", "NL"}}));
  }
};

TEST_F(NarrowVarnameTest, IgnoreKeepsTheCutNameAndMakesTheRepeatedColumn) {
  numberPlaces();

  ASSERT_EQ(handler.codes(), (std::vector<int>{205, 313}));
  EXPECT_EQ(handler.errors[0].description,
            "Character field overflow, loosing data;'v10...' trimmed lenght=3 > C2.0 field");
  EXPECT_EQ(handler.errors[1].description, "Field# 10: field 'V1' already available");

  // The second V1 is never named by the zero fill: the first V1 takes
  // every write, and the second keeps its blanks.
  auto names = columnNames(9);
  names.push_back("v1");
  std::vector<std::string> row(9, cell(0));
  row.push_back(kBlankCell);
  rt.tables.closeAll();
  EXPECT_EQ(readFile("matrix.dbf"), matrixTable(names, {row, row}, counterAfter(1, 4)));
  EXPECT_EQ(readFile("temp.dbf"), temporaryStructure(names));

  std::string words = wordsTable(placesNamed({"A, NL", "B, NL", "C, NL", "D, NL", "E, NL", "F, NL",
                                              "G, NL", "H, NL", "I, NL", "J, NL"}),
                                 {30, 2}, true, counterAfter(1, 10));
  EXPECT_EQ(readFile("words.dbf"), words);  // record 10 holds "v1"
}

TEST_F(NarrowVarnameTest, TheCutNameSendsThePlaceToTheFirstColumnOfThatName) {
  numberAndCount();

  ASSERT_EQ(handler.codes(), (std::vector<int>{205, 313}));
  auto names = columnNames(9);
  names.push_back("v1");
  // Document 1 is at place 10, whose varname reads "v1".
  std::vector<std::string> first(9, cell(0)), second(9, cell(0));
  first[0] = cell(1);
  first.push_back(kBlankCell);
  second[0] = cell(1);
  second.push_back(kBlankCell);
  EXPECT_EQ(readFile("matrix.dbf"), matrixTable(names, {first, second}, counterAfter(1, 4 + 2)));
}

TEST_F(NarrowVarnameTest, AbortEndsTheRunAtTheOverflow) {
  handler.abort = true;
  EXPECT_EQ(testsupport::endStatusOf([&] { numberPlaces(); }), 2);
  EXPECT_EQ(handler.codes(), std::vector<int>{205});
}

TEST_F(PlacesTest, WordsWithoutRecordsMakeAMatrixOfBareRows) {
  std::string words = wordsTable({}, {}, false, 1);
  words[1] = 101;  // a header from 2001 shows that the file is not written again
  words[2] = 2;
  words[3] = 3;
  givenMap(words, addressTable({{"P0000001", "A", "", "NL"}, {"P0000002", "B", "", "NL"}}));

  numberAndCount();

  EXPECT_TRUE(handler.errors.empty());
  EXPECT_EQ(readFile("words.dbf"), words);
  EXPECT_EQ(readFile("temp.dbf"), temporaryStructure({}));
  // No fields: each row is its deletion flag; the rows are appended, and
  // the fill and the counting write nothing.
  EXPECT_EQ(readFile("matrix.dbf"), matrixTable({}, {{}, {}}, counterAfter(1, 2)));
  const std::string index = readFile("words.idx");
  EXPECT_EQ(index.size(), 1024u);
  EXPECT_EQ(numberAt(index, 12, 4), 0u);
}

TEST_F(PlacesTest, AddressTableWithoutRecordsGivesNoRows) {
  givenMap(wordsTable(placesNamed({"A, NL", "B, NL"}), {}, false, 1), addressTable({}));

  numberPlaces();

  EXPECT_TRUE(handler.errors.empty());
  EXPECT_EQ(state.vrec.value, 0);
  auto& t = rt.tables;
  EXPECT_EQ(t.selected(), 3);
  EXPECT_TRUE(t.eof());
  EXPECT_EQ(t.recCount(), 0u);
  t.select(1);
  EXPECT_TRUE(t.eof());
  netbuild::countOccurrences(rt, state);

  EXPECT_TRUE(handler.errors.empty());
  EXPECT_EQ(readFile("matrix.dbf"), matrixTable({"v1", "v2"}, {}, 1));
  EXPECT_EQ(readFile("nr.idx").size(), 1024u);
}

// 40 places of 6 bytes and 9,999,999 rows would pass the table size limit
// by far: error 104 comes before a row is written, and Abort leaves
// matrix.dbf as it was made, without rows.
TEST_F(PlacesTest, RowsPastTheSizeLimitAreRefusedBeforeAnyIsWritten) {
  std::vector<std::string> keys;
  for (int p = 1; p <= 40; ++p) keys.push_back("Place " + std::to_string(p) + ", NL");
  givenMap(wordsTable(placesNamed(keys), {}, false, 1),
           addressTable({{"P0000001", "A", "", "NL"}, {"P9999999", "B", "", "NL"}}));
  handler.abort = true;
  EXPECT_EQ(testsupport::endStatusOf([&] { numberPlaces(); }), 2);
  EXPECT_EQ(handler.codes(), std::vector<int>{platform::err::kAppendLimit});
  EXPECT_EQ(handler.errors[0].description,
            "matrix.dbf:;table file would pass the 2 GB size limit;area MATRIX");
  EXPECT_EQ(readFile("matrix.dbf"), matrixTable(columnNames(40), {}, 1));
}

// D is the number after the first character of the last record's `nr`,
// whatever the records before it hold (here a higher number).
struct DocumentCountCase {
  const char* nr;
  int documents;
};

void PrintTo(const DocumentCountCase& c, std::ostream* os) { *os << '"' << c.nr << '"'; }

class DocumentCountTest : public PlacesTest,
                          public ::testing::WithParamInterface<DocumentCountCase> {};

TEST_P(DocumentCountTest, RowsComeFromTheLastRecordsNumber) {
  const auto& c = GetParam();
  givenMap(wordsTable(placesNamed({"A, NL"}), {}, false, 1),
           addressTable({{"P0000009", "B", "", "NL"}, {c.nr, "B", "", "NL"}}));

  numberPlaces();
  rt.tables.closeAll();

  EXPECT_TRUE(handler.errors.empty());
  EXPECT_EQ(readFile("matrix.dbf"),
            matrixTable({"v1"}, cellsOf(zeros(c.documents, 1)), counterAfter(1, 2 * c.documents)));
}

INSTANTIATE_TEST_SUITE_P(
    NrForms, DocumentCountTest,
    ::testing::Values(DocumentCountCase{"P0007", 7},      // leading zeros
                      DocumentCountCase{"P12.5", 12},     // the whole part
                      DocumentCountCase{"P", 0},          // one character
                      DocumentCountCase{"PA12", 0},       // a letter after the first
                      DocumentCountCase{"", 0},           // blanks
                      DocumentCountCase{"P-3", 0},        // negative
                      DocumentCountCase{"Q0000004", 4},   // any first character
                      DocumentCountCase{"P 5", 5},        // leading blanks skipped
                      DocumentCountCase{"P2e1", 2}));     // no exponent

}  // namespace
}  // namespace occurrence_test
