// The input fields of a screen (the list `getlist`) and the modal read.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/value.h"

namespace platform {

class Console;

// A field edits a text variable through its accessor; its width is the
// length of the variable's content when the field is made.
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
  struct Entry {
    InputField field;
    std::string content;     // what the field shows, its width fixed when made
    std::size_t position = 0;  // the cursor within the field
  };
  // Why the editing of a field stopped: Enter or a full field (Accept), Down
  // or Tab, Up or Shift-Tab, Ctrl-Home, PgUp/PgDn/Ctrl-W (End), Esc.
  enum class Exit { Accept, Down, Up, First, End, Escape };

  Exit edit(Console& console, Entry& entry);
  static void show(Console& console, const Entry& entry);
  static std::string contentOf(const InputField& field);

  std::vector<Entry> fields_;
  bool insertMode_ = false;
};

}  // namespace platform
