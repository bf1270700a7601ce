/*
 * Tests reading input fields on an in-memory screen. A Bench joins a MemoryScreen, a Console drawn
 * on it and a map of text variables, and each field reads and writes its variable through get and
 * set lambdas. A test queues keys on the screen, calls GetList::read, and then checks the stored
 * variable, what the screen row shows and that every queued key was used. The table-driven cases
 * run each key sequence on a fresh Bench.
 */
#include <gtest/gtest.h>

#include "tests/unit/test_support.h"

#include <map>

#include "platform/alert.h"
#include "platform/console.h"
#include "platform/input_field.h"
#include "platform/keys.h"
#include "platform/memory_screen.h"

namespace platform {
namespace {

// A console on the in-memory screen with text variables that fields edit.
struct Bench {
  MemoryScreen screen;
  Console console{screen};
  std::map<std::string, std::string> vars;
  GetList list;
  // Counts every call of a field's valid callback, passed or failed.
  int validations = 0;
  int refusals = 0;  // how many validations fail before one passes

  // The content goes into the map before the field is added, because the get lambda reads
  // vars[name] when called and add already shows that content on screen.
  void add(int row, int col, const std::string& name, const std::string& content) {
    vars[name] = content;
    InputField field;
    field.row = row;
    field.col = col;
    field.name = name;
    field.get = [this, name] { return Value::character(vars[name]); };
    field.set = [this, name](const Value& v) { vars[name] = v.text; };
    // The callback passes only once the running count exceeds refusals: with refusals 2, calls 1
    // and 2 fail and call 3 passes.
    field.valid = [this] { return ++validations > refusals; };
    list.add(console, std::move(field));
  }
  std::string shown(int row, int col, int width) const {
    // Takes width characters of the screen row from col; substr throws if col lies past the row's
    // end.
    return screen.rowText(row).substr(col, width);
  }
};

TEST(InputFieldTest, AddShowsTheContentAtOnce) {
  Bench b;
  b.add(15, 45, "vcos", "N");
  // Reading from column 44 with width 3 shows the one-character field at 45 with a blank on either
  // side.
  EXPECT_EQ(b.shown(15, 44, 3), " N ");
  EXPECT_EQ(b.list.size(), 1u);
  b.list.clear();
  EXPECT_EQ(b.list.size(), 0u);
}

// The keys of a one-character field: which end the read, what is stored, and
// what the field shows afterwards.
TEST(InputFieldTest, KeysOfAOneCharacterField) {
  using namespace key;
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::string stored;
  };
  const Case cases[] = {
      {"a character fills the field", {'y'}, "y"},
      {"upper case kept", {'Y'}, "Y"},
      {"a blank", {' '}, " "},
      {"code 255", {255}, "\xFF"},
      {"Enter", {kEnter}, "N"},
      {"PgUp", {kPgUp}, "N"},
      {"PgDn", {kPgDn}, "N"},
      {"Ctrl-W", {kCtrlW}, "N"},
      {"Esc", {kEsc}, "N"},
      {"Down stays", {kDown, 'x'}, "x"},
      {"Up, Tab, Shift-Tab, Ctrl-Home stay", {kUp, kTab, kShiftTab, kCtrlHome, kEnter}, "N"},
      {"F1, other keys, cursor keys do nothing",
       {kF1, kOther, kCtrlC, 3, kLeft, kRight, kHome, kEnd, kEnter}, "N"},
      {"Backspace blanks", {kBackspace, kEnter}, " "},
      {"Del blanks", {kDel, kPgDn}, " "},
      {"Esc undoes an edit", {kDel, kEsc}, "N"},
      {"Ins then a character", {kIns, 'q'}, "q"},
  };
  // Each case gets a fresh Bench, so no stored value, key or validation count carries over to the
  // next case.
  for (const auto& c : cases) {
    Bench b;
    b.add(15, 45, "vcos", "N");
    for (int k : c.keys) b.screen.pushKey(k);
    b.list.read(b.console);
    EXPECT_EQ(b.vars["vcos"], c.stored) << c.what;
    // An empty queue shows that the read used exactly the listed keys, neither stopping early nor
    // asking for more.
    EXPECT_EQ(b.screen.keysLeft(), 0u) << c.what;
    EXPECT_EQ(b.shown(15, 45, 1), c.what == std::string("Esc undoes an edit") ? "N" : c.stored)
        << c.what;
    // Afterwards the cursor stands at column 0 of the last row but one.
    EXPECT_EQ(b.console.row(), 22) << c.what;
    EXPECT_EQ(b.console.col(), 0) << c.what;
  }
}

TEST(InputFieldTest, TheEndOfInputEndsTheProcessWithStatusThree) {
  Bench b;
  b.add(15, 45, "vcos", "N");
  b.screen.pushKey(key::kDown);
  // Down stays on the only field, so the read asks for one more key; the empty queue then ends the
  // process, and endStatusOf captures the status.
  EXPECT_EQ(testsupport::endStatusOf([&] { b.list.read(b.console); }), 3);
  // The cursor waited in the field.
  EXPECT_EQ(b.screen.cursorRow(), 15);
  EXPECT_EQ(b.screen.cursorCol(), 45);
  EXPECT_EQ(b.vars["vcos"], "N");
}

TEST(InputFieldTest, EditingAWiderField) {
  using namespace key;
  struct Case {
    const char* what;
    std::vector<int> keys;
    std::string stored;
  };
  const Case cases[] = {
      {"typing overwrites from the start", {'a', kEnter}, "ayz"},
      {"filling the field ends the read", {'a', 'b', 'c'}, "abc"},
      {"Right moves on", {kRight, kRight, 'q'}, "xyq"},
      {"Right stops at the last column", {kRight, kRight, kRight, kLeft, 'q', kEnter}, "xqz"},
      {"Backspace deletes to the left", {kRight, kRight, kBackspace, kEnter}, "xz "},
      {"Del closes the gap", {kDel, kEnter}, "yz "},
      {"Ins inserts", {kIns, 'a', kEnter}, "axy"},
      {"Home returns", {kRight, kHome, 'q', kEnter}, "qyz"},
      {"Esc restores", {'a', 'b', kEsc}, "xyz"},
  };
  for (const auto& c : cases) {
    Bench b;
    // Every case starts from "xyz" in a three-wide field. For "Right stops at the last column",
    // three Rights leave the cursor on column 2, Left moves it to 1, and q overwrites y, giving
    // "xqz".
    b.add(3, 10, "name", "xyz");
    for (int k : c.keys) b.screen.pushKey(k);
    b.list.read(b.console);
    EXPECT_EQ(b.vars["name"], c.stored) << c.what;
    EXPECT_EQ(b.shown(3, 10, 3), c.stored) << c.what;
    EXPECT_EQ(b.screen.keysLeft(), 0u) << c.what;
  }
}

TEST(InputFieldTest, EndGoesPastTheLastCharacter) {
  Bench b;
  // End moves just past the last non-blank: in "ab   " the cursor lands on position 2, so c gives
  // "abc  ".
  b.add(3, 10, "name", "ab   ");
  b.screen.pushKeys({key::kEnd, 'c', key::kEnter});
  b.list.read(b.console);
  EXPECT_EQ(b.vars["name"], "abc  ");
}

TEST(InputFieldTest, TheReadMovesBetweenFields) {
  using namespace key;
  Bench b;
  b.add(1, 0, "first", "a");
  b.add(2, 0, "second", "b");
  // Enter leaves the first field for the second; Up goes back; filling the
  // first moves on; Down stays on the last; Esc there ends the read, undoes
  // the second's edit and keeps what the first field stored.
  b.screen.pushKeys({kEnter, kUp, 'x', kDown, kDel, kEsc});
  b.list.read(b.console);
  EXPECT_EQ(b.vars["first"], "x");
  EXPECT_EQ(b.vars["second"], "b");
  EXPECT_EQ(b.shown(2, 0, 1), "b");
  EXPECT_EQ(b.screen.keysLeft(), 0u);
}

TEST(InputFieldTest, ARefusedValidationKeepsTheReadInTheField) {
  Bench b;
  b.add(15, 45, "vcos", "N");
  b.refusals = 2;
  // 'a' fills the field and validation 1 fails, Enter brings failure 2, and 'b' fills it again and
  // passes on call 3, so b is stored.
  b.screen.pushKeys({'a', key::kEnter, 'b'});
  b.list.read(b.console);
  EXPECT_EQ(b.validations, 3);
  EXPECT_EQ(b.vars["vcos"], "b");
  EXPECT_EQ(b.screen.keysLeft(), 0u);
}

}  // namespace
}  // namespace platform
