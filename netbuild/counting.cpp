// Occurrence counting: the address table is walked in `nr` order, in groups
// of equal `nr`; each address's place key is looked up in the index of
// words.dbf and counted into its document's row of matrix.dbf, in the column
// of the place found. An address whose place is not found passes silently.
#include <string>

#include "netbuild/netbuild.h"
#include "netbuild/values.h"
#include "platform/files.h"

namespace netbuild {

using platform::Number;
using platform::Value;

namespace {

// The place key: city, then " " and the state when it begins with a byte
// above the blank, then ", " and the country; trailing blanks removed.
std::string placeKey(platform::Tables& t) {
  std::string key = platform::trim(textOf(t.get("city")));
  std::string state = platform::trim(textOf(t.get("state")));
  if (!state.empty() && static_cast<unsigned char>(state[0]) > 32) key += " " + state;
  return key + ", " + platform::trim(textOf(t.get("country")));
}

// The document number: `val` of `nr` after its first character.
double documentNumber(const Value& vnr) {
  std::string text = platform::trim(textOf(vnr));
  return platform::val(text.size() > 1 ? std::string_view(text).substr(1) : std::string_view())
      .value;
}

void countOne(platform::Tables& t, const std::string& vvarname) {
  t.select(3);
  Number cell = numberOf(t.get(vvarname));
  t.replace(vvarname, Value::numeric(platform::add(cell, Number{1, 0, 0})));
}

}  // namespace

void countOccurrences(platform::Runtime& rt) {
  platform::Tables& t = rt.tables;
  t.select(1);
  platform::deleteFile("nr.ntx");
  t.createIndex("nr", "nr", [&t] { return t.get("nr"); });
  t.goTop();
  while (!t.eof()) {
    Value vnr = t.get("nr");
    t.select(3);
    t.go(documentNumber(vnr));  // the row of the whole group
    t.select(1);
    while (sameValue(t.get("nr"), vnr) && !t.eof()) {
      std::string vcountry = placeKey(t);
      t.select(2);
      if (t.seek(vcountry)) {
        std::string vvarname = platform::trim(textOf(t.get("varname")));
        countOne(t, vvarname);
      }
      t.select(1);
      t.skip();
    }
  }
  t.closeAll();
}

}  // namespace netbuild
