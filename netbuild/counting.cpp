// Occurrence counting: the address table is walked in `nr` order, in groups
// of equal `nr`; each address's place key is looked up in the index of
// words.dbf and counted into its document's row of matrix.dbf, in the column
// of the place found. An address whose place is not found passes silently.
//
// The walk reads character fields as their stored bytes and builds each key
// in one buffer, and the column of a place is looked up once: neither table
// changes during the walk, so a place always leads to the same column.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netbuild/netbuild.h"
#include "netbuild/values.h"
#include "platform/io/deletion.h"

namespace netbuild {

using platform::Value;

namespace {

// The fields that the walk reads for every address, looked up once.
struct AddressFields {
  explicit AddressFields(platform::Tables& t)
      : nr(t, "nr"), city(t, "city"), state(t, "state"), country(t, "country") {}
  NamedField nr, city, state, country;
};

// The place key into `key`: city, then " " and the state when it begins with
// a byte above the blank, then ", " and the country; trailing blanks removed.
void placeKey(platform::Tables& t, const AddressFields& fields, std::string& key,
              std::string& spare) {
  key.assign(platform::trimView(fields.city.text(t, spare)));
  const std::string_view state = platform::trimView(fields.state.text(t, spare));
  if (!state.empty() && static_cast<unsigned char>(state[0]) > 32) {
    key += ' ';
    key += state;
  }
  key += ", ";
  key += platform::trimView(fields.country.text(t, spare));
}

// Adds 1 to the cell of the current row of matrix.dbf (area 3) in field
// `column`. A blank cell reads 0; the write brings the alert of a row that
// does not exist (the end position) or of a number past the field's width.
// What is written is noted among the known counts.
void countAt(platform::Tables& t, int column, KnownCounts& known) {
  const double count = t.getNumber(column) + 1;
  t.replaceNumber(column, count);
  if (!t.eof()) known.wrote(t.recno(), column, count);
}

// The same for the column named `vvarname`, which matrix.dbf may lack: the
// alerts of a field that the table lacks.
void countOne(platform::Tables& t, const std::string& vvarname, KnownCounts& known) {
  const int column = t.fieldPosition(vvarname);
  if (column == 0) {
    platform::Number cell = numberOf(t.get(vvarname));
    t.replace(vvarname, Value::numeric(platform::add(cell, platform::Number{1, 0, 0})));
    return;
  }
  countAt(t, column, known);
}

// The column of matrix.dbf that each place of words.dbf (by record number)
// is counted in, learnt at its first count; 0 while unknown.
class PlaceColumns {
 public:
  // Counts the address at the place that area 2 stands on into the current
  // row of area 3, and leaves area 3 selected.
  void count(platform::Tables& t, const NamedField& varname, KnownCounts& known) {
    const std::uint32_t place = t.recno();
    if (place < columns_.size() && columns_[place] > 0) {
      t.select(3);
      return countAt(t, columns_[place], known);
    }
    const std::string vvarname = platform::trim(textOf(varname.read(t)));
    t.select(3);
    const int column = t.fieldPosition(vvarname);
    // A varname read by position never brings an alert, so its column
    // stands for every later count at the place.
    if (column > 0 && varname.present()) {
      if (place >= columns_.size()) columns_.resize(place + std::size_t{1}, 0);
      columns_[place] = column;
    }
    countOne(t, vvarname, known);
  }

 private:
  std::vector<int> columns_;
};

}  // namespace

void countOccurrences(platform::Runtime& rt, RunState& state) {
  platform::Tables& t = rt.tables;
  t.select(2);
  const NamedField varname(t, "varname");
  t.select(1);
  const AddressFields fields(t);
  platform::deleteFile("nr.ntx");
  t.createIndex("nr", "nr", [&t, &fields] { return fields.nr.read(t); });
  t.goTop();
  PlaceColumns columns;
  std::string vcountry, spare;
  while (!t.eof()) {
    const Value vnr = fields.nr.read(t);
    t.select(3);
    t.go(documentNumber(vnr).value);  // the row of the whole group
    t.select(1);
    // The runtime's `==` of a character field and the text read from it:
    // the same bytes.
    auto sameNr = [&] {
      return fields.nr.isCharacter() ? fields.nr.text(t, spare) == vnr.text
                                     : sameValue(fields.nr.read(t), vnr);
    };
    while (sameNr() && !t.eof()) {
      placeKey(t, fields, vcountry, spare);
      t.select(2);
      if (t.seek(vcountry)) columns.count(t, varname, state.known);
      t.select(1);
      t.skip();
    }
  }
  t.select(3);
  const int columnCount = t.fieldCount();
  const std::uint32_t documents = t.recCount();
  t.select(1);
  t.closeAll();
  state.known.countingDone(columnCount, documents);
}

}  // namespace netbuild
