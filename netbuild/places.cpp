// Place numbering and the occurrence table: every place of words.dbf gets its
// column name v1..vN, the structure table temp.dbf describes one numeric
// column per place, words.dbf is indexed on `word`, the number of documents D
// comes from the address table's last record, and matrix.dbf is made with D
// rows and an explicit 0 in every cell.
#include <cmath>
#include <cstdint>
#include <vector>

#include "netbuild/netbuild.h"
#include "netbuild/values.h"
#include "platform/io/deletion.h"

namespace netbuild {

using platform::Number;
using platform::Value;

namespace {

void numberThePlaces(platform::Tables& t) {
  t.select(2);
  t.use("words");
  t.eval([&t] {
    Number recno{static_cast<double>(t.recno()), 0, 0};
    // Appended rather than "v" + text: GCC 12 takes a literal joined to a
    // temporary string for an overlapping copy (-Wrestrict).
    std::string name = "v";
    name += numberText(recno);
    t.replace("varname", Value::character(name));
  });
}

// temp.dbf: record p describes column p, in record order of words.dbf.
void describeTheColumns(platform::Tables& t) {
  t.select(3);
  platform::deleteFile("temp.dbf");
  t.createStructure("temp");
  t.select(2);
  t.goTop();
  while (!t.eof()) {
    std::string vvar = platform::trim(textOf(t.get("varname")));
    t.select(3);
    t.appendBlank();
    t.replace("FIELD_NAME", Value::character(vvar));
    t.replace("FIELD_TYPE", Value::character("n"));
    t.replace("FIELD_LEN", Value::numeric(Number{6, 0, 0}));
    t.select(2);
    t.skip();
  }
}

// D: the document number of the address table's last record.
Number documentCount(platform::Tables& t) {
  t.select(1);
  t.goBottom();
  return documentNumber(t.get("nr"));
}

// D rows with an explicit 0 in every cell. The first row is appended and
// filled cell by cell, the others are copies of it: the file, its change
// counter included, ends the same as when all rows are appended first and
// filled afterwards, but every row is written once, in large writes.
void makeTheOccurrenceTable(platform::Tables& t, Number vrec) {
  t.select(3);
  platform::deleteFile("matrix.dbf");
  t.createFrom("matrix", "temp");
  t.use("matrix");
  // A cell is named by its field's name; with a repeated name the first
  // field of that name is the one written.
  std::vector<int> cells;
  for (int c = 1; c <= t.fieldCount(); ++c) cells.push_back(t.fieldPosition(t.fieldName(c)));
  // The table's final size is known now: rows that would take it past the
  // size limit are refused before any is written, not gigabytes later.
  // After Ignore the rows that fit are made, as the appends would have left
  // the table had they been refused one by one. The first row is filled
  // cell by cell, the others are appended as copies of it.
  const double rows = t.reserveRecords(vrec.value >= 1 ? std::floor(vrec.value) : 0);
  if (rows >= 1 && t.appendBlank()) {
    for (int cell : cells) t.replaceNumber(cell, 0);
    t.appendFilled(static_cast<std::uint32_t>(rows - 1));
  }
  t.goTop();  // where the fill would start
  t.goTop();  // and where it leaves the table
}

}  // namespace

void numberPlaces(platform::Runtime& rt, RunState& state) {
  platform::Tables& t = rt.tables;
  numberThePlaces(t);
  describeTheColumns(t);
  t.select(2);
  t.createIndex("words", "word", [&t] { return t.get("word"); });
  state.vrec = documentCount(t);
  makeTheOccurrenceTable(t, state.vrec);
  state.known.matrixMade();
}

}  // namespace netbuild
