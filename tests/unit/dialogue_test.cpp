/*
 * Drives openingDialogue on an in-memory screen with queued keys and checks what it leaves behind:
 * the screen rows and cursor, the vcos answer, v4 restored from vsave.mem, and the recorded
 * alerts. addressTableFor and cosineWanted are checked against the same values. Most cases build a
 * screen and runtime of their own, so keys, variables and screen text do not carry over between
 * them.
 */
#include <gtest/gtest.h>

#include "tests/unit/test_support.h"
#include "memfile_bytes.h"
#include "netbuild/dialogue.h"
#include "netbuild/netbuild.h"
#include "platform/keys.h"
#include "platform/memory_screen.h"

namespace netbuild {
namespace {

namespace mb = memfile_bytes;
using platform::Value;
using namespace platform::key;

class DialogueTest : public testsupport::ScratchDirTest {
 protected:
  platform::MemoryScreen screen;
  testsupport::RecordingAlert alerts;
  // Declared after screen and alerts, since members are built in declaration order and the runtime
  // is constructed from both.
  platform::Runtime rt{screen, &alerts};

  // Runs the dialogue with the keys given, or Enter.
  void run(std::initializer_list<int> keys = {kEnter}) {
    screen.pushKeys(keys);
    openingDialogue(rt);
    EXPECT_EQ(screen.keysLeft(), 0u);
  }
  std::string row(int r) const { return screen.rowText(r); }
  std::string vcos() { return rt.vars.peek("vcos").value_or(Value()).text; }
};

// Rows are compared as whole 80-column lines.
std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

TEST_F(DialogueTest, TheOpeningScreen) {
  // Row 3 must come out blank, so this text shows that the dialogue clears what was on screen
  // before.
  rt.console.writeAt(3, 0, "left over from before");
  run({'y'});
  for (int r = 0; r < 24; ++r) {
    switch (r) {
      case 10:
        EXPECT_EQ(row(r), padded("   This routine can adds network information to the patent "));
        break;
      case 11:
        EXPECT_EQ(row(r), padded("   maps made with grenmap2.exe. "));
        break;
      case 14:
        EXPECT_EQ(row(r), padded("   Do you additionally wish a cosine file ? "));
        break;
      case 15:
        // The echoed 'y' sits at column 45, after three blanks, the 30-character sentence and
        // twelve blanks.
        EXPECT_EQ(row(r), padded("   This option is time-consuming!            y"));
        break;
      default:
        EXPECT_EQ(row(r), padded("")) << "row " << r;
    }
  }
  EXPECT_EQ(rt.getList.size(), 0u);
}

TEST_F(DialogueTest, TheReadWaitsInTheFieldShowingN) {
  // The end of input during the read ends the process; the screen is as the
  // user saw it while the read waited.
  struct ProcessEnded {};
  // With no key queued the read reaches end of input and exits; the hook turns that exit into an
  // exception the test can catch, and it is removed afterwards.
  platform::setExitHook([](int) { throw ProcessEnded{}; });
  EXPECT_THROW(openingDialogue(rt), ProcessEnded);
  platform::setExitHook(nullptr);
  EXPECT_EQ(row(15).substr(44, 3), " N ");
  EXPECT_EQ(screen.cursorRow(), 15);
  EXPECT_EQ(screen.cursorCol(), 45);
}

TEST_F(DialogueTest, TheAnswerIsLowerCased) {
  struct Case {
    std::vector<int> keys;
    std::string vcos;
  };
  // Enter, Esc, PgDn, and Tab then Enter keep the default N, stored as "n"; Down stays in the
  // field so the following 'y' counts; Del blanks the field so Enter stores a blank; any typed
  // character, y or not, is stored lower-cased.
  const Case cases[] = {
      {{'y'}, "y"},          {{'Y'}, "y"},          {{kEnter}, "n"},      {{kEsc}, "n"},
      {{' '}, " "},          {{'x'}, "x"},          {{kDown, 'y'}, "y"},  {{kTab, kEnter}, "n"},
      {{kPgDn}, "n"},        {{kDel, kEnter}, " "},
  };
  for (const auto& c : cases) {
    platform::MemoryScreen s;
    platform::Runtime r(s, &alerts);
    for (int k : c.keys) s.pushKey(k);
    openingDialogue(r);
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(r.vars.peek("vcos")->text, c.vcos);
    EXPECT_EQ(cosineWanted(r), c.vcos == "y");
  }
  EXPECT_TRUE(alerts.errors.empty());
}

TEST_F(DialogueTest, WithoutTheMemoryFileV4IsInvAndTheLastRowStaysBlank) {
  run();
  EXPECT_EQ(rt.vars.peek("v4")->text, "inv");
  EXPECT_EQ(row(23), padded(""));
  EXPECT_EQ(row(22), padded(""));
  // The read left the cursor at column 0 of the last row but one.
  EXPECT_EQ(rt.console.row(), 22);
  EXPECT_EQ(rt.console.col(), 0);
  EXPECT_TRUE(alerts.errors.empty());
}

TEST_F(DialogueTest, V4ChoosesTheAddressTable) {
  struct Case {
    std::string v4;
    std::string table;
  };
  // Across these cases the table is inv when v4, lower-cased, starts with "inv"; "in", an empty
  // text and " inv" with its leading blank give ass.
  const Case cases[] = {{"INV", "inv"}, {"inv", "inv"},  {"inventors", "inv"},
                        {"ass", "ass"}, {"", "ass"},     {" inv", "ass"},
                        {"in", "ass"},  {"inv  ", "inv"}, {"Assignees ", "ass"}};
  for (const auto& c : cases) {
    EXPECT_EQ(addressTableFor(Value::character(c.v4)), c.table) << c.v4;
    platform::MemoryScreen s;
    platform::Runtime r(s, &alerts);
    testsupport::writeFile("vsave.mem", mb::text("v4", c.v4) + mb::kEnd);
    s.pushKey(kEnter);
    openingDialogue(r);
    // v4 is shown unchanged, trailing blanks included, on the last row.
    EXPECT_EQ(s.rowText(23), padded(c.v4)) << c.v4;
    EXPECT_EQ(r.console.row(), 23);
    // The cursor stops right after the value, so "inv  " leaves it at column 5.
    EXPECT_EQ(r.console.col(), static_cast<int>(c.v4.size())) << c.v4;
    EXPECT_EQ(r.vars.peek("v4")->text, c.v4);
  }
  EXPECT_TRUE(alerts.errors.empty());
  EXPECT_EQ(addressTableFor(Value()), "ass");
}

TEST_F(DialogueTest, AVcosOfTheMemoryFileWins) {
  // VCOS is restored although it is spelt in upper case, and it replaces the typed 'n'; the
  // unrelated variable other is restored too.
  testsupport::writeFile("vsave.mem", mb::text("VCOS", "Y") + mb::text("v4", "inv") +
                                               mb::text("other", "added"));
  run({'n'});
  EXPECT_EQ(vcos(), "Y");
  EXPECT_FALSE(cosineWanted(rt));  // "Y" is not lower-cased again
  EXPECT_EQ(rt.vars.peek("other")->text, "added");
  EXPECT_TRUE(alerts.errors.empty());
}

TEST_F(DialogueTest, AFileWithoutAnyV4ShowsTheAlertAndChoosesAss) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<int> alerts;
  };
  // Files cut short fail the restore and then lack v4, giving two alerts; whole files with no
  // usable v4 give only the missing-variable alert.
  const Case cases[] = {
      {"lone end byte", mb::kEnd, {platform::err::kRestore, platform::err::kNoVariable}},
      {"eleven bytes", mb::text("v4", "inv").substr(0, 11),
       {platform::err::kRestore, platform::err::kNoVariable}},
      {"cut inside v4", mb::text("v4", "inv").substr(0, 34),
       {platform::err::kRestore, platform::err::kNoVariable}},
      {"no v4", mb::text("v5", "inv") + mb::kEnd, {platform::err::kNoVariable}},
      {"v4 without a value", mb::noValue("v4") + mb::kEnd, {platform::err::kNoVariable}},
  };
  for (const auto& c : cases) {
    // One handler per case, so codes() holds this case's alerts alone.
    testsupport::RecordingAlert handler;
    platform::MemoryScreen s;
    platform::Runtime r(s, &handler);
    testsupport::writeFile("vsave.mem", c.bytes);
    s.pushKey('y');
    openingDialogue(r);
    EXPECT_EQ(handler.codes(), c.alerts) << c.what;
    if (c.alerts.size() == 2) {
      EXPECT_EQ(handler.errors[0].description, "RESTORE failed");
    }
    // After Ignore v4 is NIL: shown as such, and its lower case is empty.
    EXPECT_EQ(s.rowText(23), padded("NIL")) << c.what;
    EXPECT_FALSE(r.vars.peek("v4")) << c.what;
    EXPECT_EQ(r.vars.peek("vcos")->text, "y") << c.what;
  }
}

TEST_F(DialogueTest, AV4ThatIsNotTextIsShownInItsDisplayForm) {
  struct Case {
    std::string record;
    std::string shown;
  };
  // A number with no decimals fills ten columns and one with two decimals thirteen, ten plus the
  // point and two digits; the upper-case name V4 restores as v4.
  const Case cases[] = {
      {mb::number("v4", 5, 0), "         5"},
      {mb::number("V4", 1.5, 2), "         1.50"},
      {mb::logical("v4", true), ".T."},
      {mb::logical("v4", false), ".F."},
      {mb::date("v4", 2451545), "01/01/00"},
      {mb::array("v4", {mb::text("", "inv")}), "{...}"},
  };
  for (const auto& c : cases) {
    platform::MemoryScreen s;
    platform::Runtime r(s, &alerts);
    testsupport::writeFile("vsave.mem", c.record);
    s.pushKey(kEnter);
    openingDialogue(r);
    EXPECT_EQ(s.rowText(23), padded(c.shown));
    ASSERT_TRUE(r.vars.peek("v4"));
    EXPECT_EQ(addressTableFor(*r.vars.peek("v4")), "ass");
  }
  EXPECT_TRUE(alerts.errors.empty());
}

TEST_F(DialogueTest, TheOlderFormIsReadToo) {
  testsupport::writeFile("vsave.mem", mb::older("v4", mb::olderTextValue("Inventors")));
  run();
  EXPECT_EQ(row(23), padded("Inventors"));
  EXPECT_TRUE(alerts.errors.empty());
}

}  // namespace
}  // namespace netbuild
