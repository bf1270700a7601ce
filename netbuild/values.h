// Small conversions that the phases share: the text or number that a value
// holds, with the runtime's fallbacks for a value of another kind (a field
// read that failed gives no value).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/numbers.h"
#include "platform/table.h"
#include "platform/value.h"

namespace netbuild {

inline std::string textOf(const platform::Value& value) {
  return value.isText() ? value.text : std::string();
}

inline platform::Number numberOf(const platform::Value& value) {
  return value.kind == platform::Kind::Number ? value.number : platform::Number{};
}

// A number's text as the files and lines show it: str() without its leading
// blanks.
inline std::string numberText(const platform::Number& n) {
  return platform::ltrim(platform::str(n));
}

// The current table's record count, as the whole number that a phase keeps.
inline platform::Number recordCount(const platform::Tables& t) {
  return platform::Number{static_cast<double>(t.recCount()), 0, 0};
}

// The document number that an address's `nr` holds: `val` of the text after
// its first character, whatever that character is ("P0000123" is 123; "P",
// "PA12" and blanks are 0). Trailing blanks do not count.
inline platform::Number documentNumber(const platform::Value& nr) {
  const std::string vnr = platform::trim(textOf(nr));
  return platform::val(vnr.size() > 1 ? std::string_view(vnr).substr(1) : std::string_view());
}

// The runtime's `==`: the same kind and the same value; two values that both
// have none are equal.
inline bool sameValue(const platform::Value& a, const platform::Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case platform::Kind::Character:
    case platform::Kind::Screen: return a.text == b.text;
    case platform::Kind::Number: return a.number.value == b.number.value;
    case platform::Kind::Date: return a.julianDay == b.julianDay;
    case platform::Kind::Logical: return a.logical == b.logical;
    case platform::Kind::Nil: return true;
    case platform::Kind::Array: return false;
  }
  return false;
}

// The names of the current table's fields, by position (index 0 unused).
inline std::vector<std::string> fieldNames(const platform::Tables& t) {
  std::vector<std::string> names(t.fieldCount() + 1);
  for (std::size_t c = 1; c < names.size(); ++c) names[c] = t.fieldName(static_cast<int>(c));
  return names;
}

// The field of the current table that each of `names` reads, by the index
// of the name: the first field of that name, 0 where the table lacks it.
inline std::vector<int> positionsOf(const platform::Tables& t,
                                    const std::vector<std::string>& names) {
  std::vector<int> positions(names.size(), 0);
  for (std::size_t c = 1; c < names.size(); ++c) positions[c] = t.fieldPosition(names[c]);
  return positions;
}

// A field of an area's table, looked up by its name once, for loops that
// read it record after record. While the table has the field, it is read by
// position; a name that the table lacks is read by name every time, so that
// every read brings the alert of a missing field, as a read by name does.
// Read it with the same area selected and the same table in it.
class NamedField {
 public:
  NamedField(platform::Tables& t, std::string_view name)
      : name_(name), position_(t.fieldPosition(name)) {
    const platform::FieldInfo* f = t.field(position_);
    character_ = f && f->type == 'C';
  }
  platform::Value read(platform::Tables& t) const {
    return position_ > 0 ? t.get(position_) : t.get(name_);
  }
  // textOf(read(t)) without making a value: a character field's stored
  // bytes, valid until the area moves. `spare` holds the text of any other
  // read.
  std::string_view text(platform::Tables& t, std::string& spare) const {
    if (character_) return t.rawField(position_);
    spare = textOf(read(t));
    return spare;
  }
  bool present() const { return position_ > 0; }
  bool isCharacter() const { return character_; }

 private:
  std::string_view name_;
  int position_;
  bool character_;
};

}  // namespace netbuild
