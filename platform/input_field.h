// The input fields of a screen (the list `getlist`) and the modal read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/value.h"

namespace platform {

class Console;

struct InputField {
  int row = 0;
  int col = 0;
  std::string name;                        // the variable's name
  std::function<Value()> get;              // the accessor without a value
  std::function<void(const Value&)> set;   // the accessor with a value
  std::function<bool()> valid;             // the validation
};

class GetList {
 public:
  // Adds the field and shows its content at its place.
  void add(Console& console, InputField field);
  // The modal read over the fields; returns when the read ends. Afterwards
  // the cursor is at column 0 of the screen's last row but one.
  void read(Console& console);
  void clear() { fields_.clear(); }
  std::size_t size() const { return fields_.size(); }

 private:
  std::vector<InputField> fields_;
};

}  // namespace platform
