// Occurrence counting: the address table is walked in `nr` order, in groups
// of equal `nr`; each address's place key is looked up in the index of
// words.dbf and counted into its document's row of matrix.dbf, in the column
// of the place found. An address whose place is not found passes silently.
#include <string>

#include "netbuild/netbuild.h"
#include "netbuild/values.h"
#include "platform/files.h"

namespace netbuild {

using platform::Value;

namespace {

// The fields that the walk reads for every address, looked up once.
struct AddressFields {
  explicit AddressFields(platform::Tables& t)
      : nr(t, "nr"), city(t, "city"), state(t, "state"), country(t, "country") {}
  NamedField nr, city, state, country;
};

// The place key: city, then " " and the state when it begins with a byte
// above the blank, then ", " and the country; trailing blanks removed.
std::string placeKey(platform::Tables& t, const AddressFields& fields) {
  std::string key = platform::trim(textOf(fields.city.read(t)));
  std::string state = platform::trim(textOf(fields.state.read(t)));
  if (!state.empty() && static_cast<unsigned char>(state[0]) > 32) key += " " + state;
  return key + ", " + platform::trim(textOf(fields.country.read(t)));
}

// Adds 1 to the cell of the current row of matrix.dbf in the column named
// `vvarname`. A blank cell reads 0; the write brings the alert of a row that
// does not exist (the end position) or of a number past the field's width.
// What is written is noted among the known counts.
void countOne(platform::Tables& t, const std::string& vvarname, KnownCounts& known) {
  t.select(3);
  const int column = t.fieldPosition(vvarname);
  if (column == 0) {  // the alerts of a field that the table lacks
    platform::Number cell = numberOf(t.get(vvarname));
    t.replace(vvarname, Value::numeric(platform::add(cell, platform::Number{1, 0, 0})));
    return;
  }
  const double count = t.getNumber(column) + 1;
  t.replaceNumber(column, count);
  if (!t.eof()) known.wrote(t.recno(), column, count);
}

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
  while (!t.eof()) {
    Value vnr = fields.nr.read(t);
    t.select(3);
    t.go(documentNumber(vnr).value);  // the row of the whole group
    t.select(1);
    while (sameValue(fields.nr.read(t), vnr) && !t.eof()) {
      std::string vcountry = placeKey(t, fields);
      t.select(2);
      if (t.seek(vcountry)) {
        std::string vvarname = platform::trim(textOf(varname.read(t)));
        countOne(t, vvarname, state.known);
      }
      t.select(1);
      t.skip();
    }
  }
  t.select(3);
  const int columns = t.fieldCount();
  const std::uint32_t documents = t.recCount();
  t.select(1);
  t.closeAll();
  state.known.countingDone(columns, documents);
}

}  // namespace netbuild
