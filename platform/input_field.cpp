// The modal read. Confirmation is off, so filling a field leaves it; Esc ends
// the read; the cursor keys never end it (with no field to go to, they stay).
#include "platform/input_field.h"

#include <algorithm>

#include "platform/console.h"
#include "platform/keys.h"

namespace platform {

namespace {

// Deletes the character at `position`; the field keeps its width with a
// blank at its end.
void deleteAt(std::string& content, std::size_t position) {
  if (position >= content.size()) return;
  content.erase(position, 1);
  content.push_back(' ');
}

}  // namespace

std::string GetList::contentOf(const InputField& field) {
  Value value = field.get ? field.get() : Value::nil();
  return value.isText() ? value.text : displayForm(value);
}

void GetList::show(Console& console, const Entry& entry) {
  console.writeAt(entry.field.row, entry.field.col, entry.content);
}

void GetList::add(Console& console, InputField field) {
  Entry entry{std::move(field), {}};
  entry.content = contentOf(entry.field);
  show(console, entry);
  fields_.push_back(std::move(entry));
}

// Edits one field until a key asks to leave it. Characters overwrite (or,
// after Ins, are inserted); the field being full leaves it as Enter does.
GetList::Exit GetList::edit(Console& console, Entry& entry) {
  std::string& content = entry.content;
  const std::size_t width = content.size();
  std::size_t& position = entry.position;
  for (;;) {
    console.setCursor(entry.field.row, entry.field.col + static_cast<int>(position));
    const int k = console.readKey();
    if (key::isCharacter(k)) {
      if (width == 0) continue;
      const char c = static_cast<char>(k);
      if (insertMode_) {
        content.insert(content.begin() + static_cast<std::ptrdiff_t>(position), c);
        content.pop_back();
      } else {
        content[position] = c;
      }
      show(console, entry);
      if (++position < width) continue;
      position = width - 1;
      return Exit::Accept;
    }
    switch (k) {
      case key::kEnter: return Exit::Accept;
      case key::kPgUp:
      case key::kPgDn:
      case key::kCtrlW: return Exit::End;
      case key::kEsc: return Exit::Escape;
      case key::kUp:
      case key::kShiftTab: return Exit::Up;
      case key::kDown:
      case key::kTab: return Exit::Down;
      case key::kCtrlHome: return Exit::First;
      case key::kLeft:
        if (position > 0) --position;
        break;
      case key::kRight:
        if (position + 1 < width) ++position;
        break;
      case key::kHome:
        position = 0;
        break;
      case key::kEnd: {
        std::size_t end = content.find_last_not_of(' ');
        position = end == std::string::npos ? 0 : std::min(end + 1, width - 1);
        break;
      }
      case key::kBackspace:
        // At the first position it takes the character under the cursor.
        if (position > 0) --position;
        deleteAt(content, position);
        show(console, entry);
        break;
      case key::kDel:
        deleteAt(content, position);
        show(console, entry);
        break;
      case key::kIns:
        insertMode_ = !insertMode_;
        break;
      default:  // F1 and the keys a field does not know
        break;
    }
  }
}

void GetList::read(Console& console) {
  std::size_t current = 0;
  bool reading = !fields_.empty();
  while (reading) {
    Entry& entry = fields_[current];
    // The field starts from its variable's content, at the width it was made.
    std::string original = contentOf(entry.field);
    original.resize(entry.content.size(), ' ');
    entry.content = original;
    entry.position = 0;
    show(console, entry);
    const bool first = current == 0;
    const bool last = current + 1 == fields_.size();
    for (;;) {
      const Exit exit = edit(console, entry);
      if (exit == Exit::Escape) {
        entry.content = original;
        show(console, entry);
        reading = false;
        break;
      }
      // Moving where there is no other field keeps the read in this one.
      std::size_t target = current + 1;
      if (exit == Exit::Down && last) continue;
      if ((exit == Exit::Up || exit == Exit::First) && first) continue;
      if (exit == Exit::Up) target = current - 1;
      if (exit == Exit::First) target = 0;
      if (entry.field.set) entry.field.set(Value::character(entry.content));
      if (entry.field.valid && !entry.field.valid()) continue;
      reading = !(exit == Exit::End || (exit == Exit::Accept && last));
      current = target;
      break;
    }
  }
  console.setCursor(console.screen().rows() - 2, 0);
}

}  // namespace platform
