/*
 * Drives the alert box over a memory screen with queued keys and checks what it draws, where it
 * leaves the cursor and which choice it returns. The fixture fills every row first, so covering
 * and restoring show. Cases that must see the box while it is still up end the wait with end of
 * input, which ends the run with status 3 and leaves the box drawn. Loops call SetUp again to get
 * a fresh screen and snapshot.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/alert.h"
#include "platform/alert_box.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/memory_screen.h"
#include "tests/unit/test_support.h"

namespace platform {
namespace {

using testsupport::endStatusOf;

// The ';' splits the description into two lines in the box. The last field false makes the title
// say Error, and true makes it say Warning.
const RuntimeError kError{err::kNoVariable, "variable does not exist;V4", "trellmap, line 42", false};

// A screen full of text, so that the box's covering and restoring show.
class AlertBoxTest : public ::testing::Test {
 protected:
  // Each row differs from the others, and the cursor is parked on row 17, below where the box
  // goes, so a restored cursor shows.
  void SetUp() override {
    for (int r = 0; r < screen.rows(); ++r)
      screen.put(r, 0, "row " + std::to_string(r) + " " + std::string(70, static_cast<char>('a' + r)));
    screen.moveCursor(17, 33);
    before = screen.dump();
  }

  AlertChoice ask(std::initializer_list<int> keys, const RuntimeError& error = kError) {
    screen.pushKeys(keys);
    return box.ask(error);
  }

  MemoryScreen screen;
  AlertBox box{screen};
  std::string before;
};

TEST_F(AlertBoxTest, ShowsKindNumberDescriptionWhereAndChoices) {
  screen.pushKeys({key::kEndOfInput});
  // End of input while the box waits ends the run with status 3 and leaves the box on screen for
  // the dump.
  EXPECT_EQ(endStatusOf([&] { box.ask(kError); }), 3);
  const std::string dump = screen.dump();
  EXPECT_NE(dump.find("+---------------- Error 1003 ----------------+"), std::string::npos) << dump;
  EXPECT_NE(dump.find("|  variable does not exist                   |"), std::string::npos) << dump;
  EXPECT_NE(dump.find("|  V4                                        |"), std::string::npos) << dump;
  EXPECT_NE(dump.find("|  at trellmap, line 42                      |"), std::string::npos) << dump;
  EXPECT_NE(dump.find("|         [ Abort ]        Ignore            |"), std::string::npos) << dump;
}

TEST_F(AlertBoxTest, TheBoxIsCentredAndTheCursorStandsOnTheSelectedChoice) {
  screen.pushKeys({key::kEndOfInput});
  endStatusOf([&] { box.ask(kError); });
  // 4 text lines and 5 rows of frame, blanks and choices: rows 7..15; the
  // narrowest box, 46 columns wide: columns 17..62.
  EXPECT_EQ(screen.rowText(7).substr(17, 46), "+---------------- Error 1003 ----------------+");
  EXPECT_EQ(screen.rowText(15).substr(17, 46), "+" + std::string(44, '-') + "+");
  // dump() ends each 80-column row with a newline, so row r of the snapshot starts at r * 81.
  EXPECT_EQ(screen.rowText(7).substr(0, 17), before.substr(7 * 81, 17));
  EXPECT_EQ(screen.rowText(6), before.substr(6 * 81, 80));
  EXPECT_EQ(screen.rowText(16), before.substr(16 * 81, 80));
  // Row 14 holds the choices, just above the bottom frame. Column 29 is 17 for the box's left
  // edge, then '|', nine blanks, '[' and a blank.
  EXPECT_EQ(screen.cursorRow(), 14);
  EXPECT_EQ(screen.cursorCol(), 29);  // on the "A" of "[ Abort ]"
}

TEST_F(AlertBoxTest, AbortByItsLetterLeavesTheBoxAndABlankRowBelowIt) {
  for (int k : {'A', 'a'}) {
    SetUp();
    // Abort leaves the box drawn, blanks the row under it and puts the cursor at the start of that
    // row.
    EXPECT_EQ(ask({k}), AlertChoice::Abort);
    EXPECT_NE(screen.dump().find("Error 1003"), std::string::npos);
    EXPECT_EQ(screen.rowText(16), std::string(80, ' '));
    EXPECT_EQ(screen.cursorRow(), 16);
    EXPECT_EQ(screen.cursorCol(), 0);
  }
}

TEST_F(AlertBoxTest, IgnoreConfirmedWithYRestoresTheScreenAndTheCursor) {
  for (auto keys : {std::initializer_list<int>{'I', 'Y'}, {'i', 'y'}}) {
    SetUp();
    EXPECT_EQ(ask(keys), AlertChoice::Ignore);
    // Only a confirmed Ignore puts back the covered text and returns the cursor to row 17, column
    // 33.
    EXPECT_EQ(screen.dump(), before);
    EXPECT_EQ(screen.cursorRow(), 17);
    EXPECT_EQ(screen.cursorCol(), 33);
    EXPECT_EQ(screen.keysLeft(), 0u);
  }
}

TEST_F(AlertBoxTest, AnyOtherAnswerToTheConfirmationReturnsToTheChoice) {
  screen.pushKeys({'I'});
  screen.pushKeys({key::kEndOfInput});
  EXPECT_EQ(endStatusOf([&] { box.ask(kError); }), 3);
  EXPECT_NE(screen.dump().find("|     Ignore the error and go on? (Y/N)      |"), std::string::npos)
      << screen.dump();

  SetUp();
  // 'N' returns to the choices, where 'A' still aborts. Enter and Esc, in the case below, count as
  // other answers too.
  EXPECT_EQ(ask({'I', 'N', 'A'}), AlertChoice::Abort);
  SetUp();
  EXPECT_EQ(ask({'i', key::kEnter, 'i', key::kEsc, 'i', 'y'}), AlertChoice::Ignore);
  EXPECT_EQ(screen.dump(), before);
}

TEST_F(AlertBoxTest, CursorKeysMoveBetweenTheChoicesAndEnterTakesOne) {
  struct Case {
    std::initializer_list<int> keys;
    AlertChoice choice;
  };
  // Abort is selected first. With two choices, Right, Left, Tab and Shift-Tab each move to the
  // other one. Enter on Ignore still asks for Y, and a refused confirmation keeps Ignore selected.
  // F1, Esc, 'x' and Down are read and dropped.
  const Case cases[] = {
      {{key::kEnter}, AlertChoice::Abort},
      {{key::kRight, key::kEnter, 'Y'}, AlertChoice::Ignore},
      {{key::kLeft, key::kEnter, 'y'}, AlertChoice::Ignore},
      {{key::kTab, key::kTab, key::kEnter}, AlertChoice::Abort},
      {{key::kShiftTab, key::kEnter, 'Y'}, AlertChoice::Ignore},
      {{key::kRight, key::kEnter, 'n', key::kEnter, 'Y'}, AlertChoice::Ignore},
      {{key::kRight, key::kEnter, 'n', key::kLeft, key::kEnter}, AlertChoice::Abort},
      {{key::kF1, key::kEsc, 'x', key::kDown, 'a'}, AlertChoice::Abort},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(ask(c.keys), c.choice);
    EXPECT_EQ(screen.keysLeft(), 0u);
  }
}

TEST_F(AlertBoxTest, TheSelectedChoiceIsBracketed) {
  screen.pushKeys({key::kRight, key::kEndOfInput});
  endStatusOf([&] { box.ask(kError); });
  // The brackets follow the selection: 17 + 1 + 11 blanks + 'Abort' + 8 blanks + '[ ' puts the 'I'
  // of Ignore at column 44.
  EXPECT_EQ(screen.rowText(14).substr(17, 46), "|           Abort        [ Ignore ]          |");
  EXPECT_EQ(screen.cursorCol(), 44);  // on the "I" of "[ Ignore ]"
}

TEST_F(AlertBoxTest, LongDescriptionsWrapInsideTheScreenAndWarningsSayWarning) {
  // A 150-character name overflows the narrowest box, so the box widens to all 80 columns and the
  // name wraps.
  RuntimeError error{err::kOpen, "file '" + std::string(150, 'n') + ".txt'", "", true};
  screen.pushKeys({'i', 'y'});
  EXPECT_EQ(box.ask(error), AlertChoice::Ignore);
  screen.pushKeys({key::kEndOfInput});
  endStatusOf([&] { box.ask(error); });
  const std::string dump = screen.dump();
  EXPECT_NE(dump.find(" Warning 101 "), std::string::npos);
  EXPECT_EQ(dump.find("at "), std::string::npos);  // no place given, no line for it
  int framed = 0;
  for (int r = 0; r < 24; ++r) {
    std::string row = screen.rowText(r);
    if (row.front() == '|' && row.back() == '|') ++framed;
  }
  EXPECT_GE(framed, 5);  // the box spans the whole width and holds the wrapped name
}

// Abort through ErrorAlert ends the run with status 2. After Ignore, raise returns, and the
// expected -1 marks a run that did not end.
TEST_F(AlertBoxTest, ErrorAlertAbortEndsTheProcessWithStatus2) {
  ErrorAlert alert;
  alert.setHandler(&box);
  alert.setWhere("trellmap, line 42");
  screen.pushKeys({'a'});
  EXPECT_EQ(endStatusOf([&] { alert.raise(err::kNoVariable, "variable does not exist;V4"); }), 2);
  screen.pushKeys({'i', 'y'});
  EXPECT_EQ(endStatusOf([&] { alert.raise(err::kNoVariable, "variable does not exist;V4"); }), -1);
}

// After Ignore the console's own position is unchanged, so ' after' lands right behind 'before',
// and the box leaves no trace.
TEST_F(AlertBoxTest, WorksOnTheConsoleBetweenConsoleOperations) {
  Console console(screen);
  console.clear();
  console.writeAt(3, 4, "before");
  screen.pushKeys({'i', 'y'});
  box.ask(kError);
  console.writeAt(console.row(), console.col(), " after");
  EXPECT_EQ(screen.rowText(3).substr(0, 20), "    before after    ");
  EXPECT_EQ(screen.dump().find("Error"), std::string::npos);
}

}  // namespace
}  // namespace platform
