/*
 * Tests how keyFromCurses turns a curses code into a runtime key and how displayCodePoint picks
 * the character to draw. In keyFromCurses the first argument says whether the code is a function
 * key or a character, and the third is the terminal's Ctrl-Home code. Function keys without a
 * runtime key, and characters above 0xFF, come out as kOther.
 */
#include <gtest/gtest.h>

#define NCURSES_NOMACROS
#include <curses.h>

#include "platform/curses_screen.h"
#include "platform/keys.h"

namespace platform {
namespace {

TEST(CursesKeysTest, FunctionKeysMapToTheRuntimeKeys) {
  // Any code above KEY_MAX serves here; it is passed as the terminal's Ctrl-Home code and must map
  // to kCtrlHome.
  const int ctrlHome = KEY_MAX + 7;
  const struct {
    unsigned curses;
    int key;
  } cases[] = {
      {KEY_ENTER, key::kEnter},   {KEY_UP, key::kUp},         {KEY_DOWN, key::kDown},
      {KEY_LEFT, key::kLeft},     {KEY_RIGHT, key::kRight},   {KEY_HOME, key::kHome},
      {KEY_END, key::kEnd},       {KEY_PPAGE, key::kPgUp},    {KEY_NPAGE, key::kPgDn},
      {KEY_BTAB, key::kShiftTab}, {KEY_BACKSPACE, key::kBackspace}, {KEY_DC, key::kDel},
      {KEY_IC, key::kIns},        {KEY_F(1), key::kF1},       {KEY_F(2), key::kOther},
      {KEY_MOUSE, key::kOther},   {ctrlHome, key::kCtrlHome},
  };
  for (const auto& c : cases) EXPECT_EQ(keyFromCurses(true, c.curses, ctrlHome), c.key) << c.curses;
  // Without a Ctrl-Home on the terminal no code stands for it.
  EXPECT_EQ(keyFromCurses(true, 0, 0), key::kOther);
}

TEST(CursesKeysTest, CharactersMapToThemselvesOrTheirKeys) {
  const struct {
    unsigned code;
    int key;
  } cases[] = {
      {13, key::kEnter}, {10, key::kEnter},     {27, key::kEsc},   {9, key::kTab},
      {8, key::kBackspace}, {127, key::kBackspace}, {3, key::kCtrlC}, {23, key::kCtrlW},
      {1, key::kOther},  {' ', ' '},            {'a', 'a'},        {0xFC, 0xFC},
      {0xFF, 0xFF},      {0x20AC, key::kOther},
  };
  // 0xFC and 0xFF pass through unchanged, while 0x20AC, which does not fit in a byte, becomes
  // kOther.
  for (const auto& c : cases) EXPECT_EQ(keyFromCurses(false, c.code, 0), c.key) << c.code;
}

TEST(CursesKeysTest, ControlBytesAreShownAsQuestionMarks) {
  EXPECT_EQ(displayCodePoint('A'), 'A');
  EXPECT_EQ(displayCodePoint(0xFC), 0xFCu);
  EXPECT_EQ(displayCodePoint(0xA0), 0xA0u);
  // The C0 controls, DEL and 0x80 to 0x9F become '?', while 0xA0, just past that range, is kept.
  for (unsigned char b : {0, 9, 10, 27, 127, 0x80, 0x9B, 0x9F}) EXPECT_EQ(displayCodePoint(b), '?') << int(b);
}

}  // namespace
}  // namespace platform
