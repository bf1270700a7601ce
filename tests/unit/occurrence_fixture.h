// What the tests of the place numbering and the occurrence counting share:
// the map's input tables and the expected output tables as whole bytes
// (built here, independently of the code under test), the change counter
// rule, and a runtime over a memory screen in a scratch directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netbuild/netbuild.h"
#include "platform/memory_screen.h"
#include "tests/unit/table_fixture.h"
#include "tests/unit/test_support.h"

namespace occurrence_test {

using platform::testing::ExpectedField;
using platform::testing::expectedTable;
using platform::testing::kStructureTableFields;

// A character field's text: left-aligned, blank-padded, cut to the width.
inline std::string padded(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  out.resize(width, ' ');
  return out;
}

// An N(6,0) cell holding n: "     3".
inline std::string cell(int n) {
  std::string digits = std::to_string(n);
  return std::string(6 - digits.size(), ' ') + digits;
}
inline const std::string kBlankCell(6, ' ');

// The change counter (header byte 31) of a table whose header held
// `counter` and that was closed after `writes` record writes: the pending
// count is one byte that goes on at 2 after 255; the sum is moved on by 2
// when it does not pass the pending count.
inline std::uint8_t counterAfter(std::uint8_t counter, long writes) {
  if (writes == 0) return counter;
  int pending = 0;
  for (long i = 0; i < writes; ++i) pending = pending == 255 ? 2 : pending + 1;
  int result = (counter + pending) % 256;
  if (result <= pending) result = (result + 2) % 256;
  return static_cast<std::uint8_t>(result);
}

// --- words.dbf ---------------------------------------------------------------

struct PlaceRecord {
  std::string word;
  bool deleted = false;
};

struct WordsLayout {
  int wordWidth = 30;
  int varnameWidth = 10;
};

// words.dbf with its records in order; `numbered` fills varname with the
// column names (cut to the field, as the overflow leaves them).
inline std::string wordsTable(const std::vector<PlaceRecord>& places, WordsLayout layout,
                              bool numbered, std::uint8_t counter) {
  std::vector<std::string> records;
  for (std::size_t p = 0; p < places.size(); ++p) {
    std::string varname = numbered ? "v" + std::to_string(p + 1) : "";
    records.push_back((places[p].deleted ? "*" : " ") + padded(places[p].word, layout.wordWidth) +
                      padded(varname, layout.varnameWidth));
  }
  return expectedTable({{"WORD", 'C', layout.wordWidth, 0}, {"VARNAME", 'C', layout.varnameWidth, 0}},
                       records, counter);
}

inline std::vector<PlaceRecord> placesNamed(const std::vector<std::string>& words) {
  std::vector<PlaceRecord> places;
  for (const auto& w : words) places.push_back({w});
  return places;
}

// --- the address table ---------------------------------------------------------

struct AddressRecord {
  std::string nr;
  std::string city;
  std::string state;
  std::string country;
};

inline const std::vector<ExpectedField> kAddressFields = {
    {"NR", 'C', 8, 0}, {"CITY", 'C', 20, 0}, {"STATE", 'C', 4, 0}, {"COUNTRY", 'C', 3, 0}};

inline std::string addressTable(const std::vector<AddressRecord>& addresses) {
  std::vector<std::string> records;
  for (const auto& a : addresses)
    records.push_back(" " + padded(a.nr, 8) + padded(a.city, 20) + padded(a.state, 4) +
                      padded(a.country, 3));
  return expectedTable(kAddressFields, records, 1);
}

// --- temp.dbf and matrix.dbf -----------------------------------------------------

// The structure table as the numbering leaves it: one record per column
// name, type "n", width 6, FIELD_DEC blank; every record appended, then
// written back once.
inline std::string temporaryStructure(const std::vector<std::string>& names) {
  std::vector<std::string> records;
  for (const auto& name : names) records.push_back(" " + padded(name, 10) + "n" + "  6" + "    ");
  return expectedTable(kStructureTableFields, records, counterAfter(1, 2 * static_cast<long>(names.size())));
}

// "v1" ... "vN".
inline std::vector<std::string> columnNames(std::size_t places) {
  std::vector<std::string> names;
  for (std::size_t p = 1; p <= places; ++p) names.push_back("v" + std::to_string(p));
  return names;
}

// matrix.dbf with N(6,0) fields named in upper case and the rows given as
// their cells' texts.
inline std::string matrixTable(const std::vector<std::string>& names,
                               const std::vector<std::vector<std::string>>& rows, std::uint8_t counter) {
  std::vector<ExpectedField> fields;
  for (const auto& name : names) fields.push_back({platform::upper(name), 'N', 6, 0});
  std::vector<std::string> records;
  for (const auto& row : rows) {
    std::string record = " ";
    for (const auto& c : row) record += c;
    records.push_back(record);
  }
  return expectedTable(fields, records, counter);
}

// The rows of counts as cell texts.
inline std::vector<std::vector<std::string>> cellsOf(const std::vector<std::vector<int>>& counts) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : counts) {
    rows.emplace_back();
    for (int n : row) rows.back().push_back(cell(n));
  }
  return rows;
}

// D rows of N zeros.
inline std::vector<std::vector<int>> zeros(std::size_t documents, std::size_t places) {
  return std::vector<std::vector<int>>(documents, std::vector<int>(places, 0));
}

// --- the runtime -------------------------------------------------------------------

// A run's runtime in a scratch directory; the address table is inv.dbf.
class OccurrenceTest : public testsupport::ScratchDirTest {
 protected:
  void givenMap(const std::string& words, const std::string& addresses) {
    writeFile("words.dbf", words);
    writeFile("inv.dbf", addresses);
  }
  // The place numbering, with the address table open in work area 1 as the
  // opening dialogue leaves it.
  void numberPlaces() {
    rt.tables.select(1);
    rt.tables.use("inv");
    netbuild::numberPlaces(rt, state);
  }
  void numberAndCount() {
    numberPlaces();
    netbuild::countOccurrences(rt, state);
  }
  // The little-endian number at `offset` of a file's bytes.
  static std::uint32_t numberAt(const std::string& bytes, std::size_t offset, int width) {
    std::uint32_t n = 0;
    for (int i = width - 1; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    return n;
  }

  platform::MemoryScreen screen;
  testsupport::RecordingAlert handler;
  platform::Runtime rt{screen, &handler};
  netbuild::RunState state;
};

}  // namespace occurrence_test
