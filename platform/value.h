// A value of a memory variable: every kind that a memory file can hold.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/numbers.h"

namespace platform {

enum class Kind { Nil, Character, Number, Date, Logical, Array, Screen };

struct Value {
  Kind kind = Kind::Nil;
  std::string text;           // Character, Screen
  Number number;              // Number
  std::int64_t julianDay = 0; // Date: the Julian day number (0: empty date)
  bool logical = false;       // Logical
  std::vector<Value> elements;  // Array

  static Value nil() { return {}; }
  static Value character(std::string s) {
    Value v;
    v.kind = Kind::Character;
    v.text = std::move(s);
    return v;
  }
  static Value numeric(Number n) {
    Value v;
    v.kind = Kind::Number;
    v.number = n;
    return v;
  }
  static Value boolean(bool b) {
    Value v;
    v.kind = Kind::Logical;
    v.logical = b;
    return v;
  }
  bool isText() const { return kind == Kind::Character; }
};

// The display form that the line command shows for a value: a text as it is,
// a number by str(), a date as MM/DD/YY, a logical as .T. or .F., an array as
// {...}, no value as NIL.
std::string displayForm(const Value& value);

// lower() of a value: the lower case of a text; the empty text for any other
// kind.
std::string lowerOf(const Value& value);

}  // namespace platform
