// The opening dialogue leaves the chosen address table open in work area 1.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/unit/test_support.h"
#include "memfile_bytes.h"
#include "netbuild/netbuild.h"
#include "platform/keys.h"
#include "platform/memory_screen.h"

namespace netbuild {
namespace {

namespace mb = memfile_bytes;

class DialogueTableTest : public testsupport::ScratchDirTest {};

TEST_F(DialogueTableTest, TheChosenAddressTableIsOpenInAreaOne) {
  struct Case {
    const char* memoryFile;  // nullptr: no vsave.mem
    std::string alias;
  };
  const Case cases[] = {{nullptr, "inv"}, {"INVENTORS", "inv"}, {"ass", "ass"}, {" inv", "ass"}};
  for (const auto& c : cases) {
    testsupport::RecordingAlert alerts;
    platform::MemoryScreen screen;
    platform::Runtime rt(screen, &alerts);
    const std::vector<platform::FieldSpec> address = {
        {"NR", "C", 10, 0}, {"CITY", "C", 30, 0}, {"STATE", "C", 10, 0}, {"COUNTRY", "C", 20, 0}};
    ASSERT_TRUE(rt.tables.create("inv", address));
    ASSERT_TRUE(rt.tables.create("ass", address));
    std::remove("vsave.mem");
    if (c.memoryFile) testsupport::writeFile("vsave.mem", mb::text("v4", c.memoryFile));
    rt.tables.select(2);
    screen.pushKey(platform::key::kEnter);
    openingDialogue(rt);
    EXPECT_EQ(rt.tables.selected(), 1);
    EXPECT_TRUE(rt.tables.used());
    EXPECT_EQ(platform::lower(rt.tables.alias()), c.alias);
    // An empty table stands at its end position.
    EXPECT_TRUE(rt.tables.eof());
    EXPECT_TRUE(alerts.errors.empty());
    rt.tables.closeAll();
  }
}

}  // namespace
}  // namespace netbuild
