/*
 * Checks three parts of program start: how leading -NOSPOOL flags are taken from the command line,
 * which procedure and module name a module starts under, and how runModule runs that procedure on
 * an in-memory screen and closes down. Each runModule test builds a Module by hand, whose
 * procedures record what they received or write to rt.console. The test then reads the resulting
 * MemoryScreen's rows and cursor.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory_screen.h"
#include "platform/runtime.h"
#include "tests/unit/test_support.h"

namespace platform {
namespace {

// Puts a program name in the argv[0] slot, so each case lists only the arguments after it; args
// outlives the call, so args.data() stays valid.
Options parse(std::vector<const char*> args) {
  args.insert(args.begin(), "trellmap");
  return parseOptions(static_cast<int>(args.size()), args.data());
}

TEST(ParseOptionsTest, TakesOnlyLeadingNoSpoolWithoutRegardToCase) {
  struct Case {
    std::vector<const char*> args;
    bool noSpool;
    std::vector<std::string> handedOn;
  };
  // Flags are taken only while they lead and match whole, in any case: {"-NoSpool", "-NOSPOOL",
  // "x", "y"} takes both and hands on x and y, while {"a", "-NOSPOOL"} stops at "a" and hands the
  // flag on as an ordinary argument.
  const Case cases[] = {
      {{}, false, {}},
      {{"-NOSPOOL"}, true, {}},
      {{"-nospool", "a"}, true, {"a"}},
      {{"-NoSpool", "-NOSPOOL", "x", "y"}, true, {"x", "y"}},
      {{"a", "-NOSPOOL"}, false, {"a", "-NOSPOOL"}},
      {{"-X", "-NOSPOOL"}, false, {"-X", "-NOSPOOL"}},
      {{"-NOSPOOLX"}, false, {"-NOSPOOLX"}},
      {{""}, false, {""}},
  };
  for (const auto& c : cases) {
    Options options = parse(c.args);
    // The argument count only narrows down a failing case; several cases share a count.
    EXPECT_EQ(options.noSpool, c.noSpool) << c.args.size();
    EXPECT_EQ(options.arguments, c.handedOn) << c.args.size();
  }
}

TEST(ParseOptionsTest, NoProgramNameAtAll) {
  // An argc of zero with a null argv must give the defaults without reading argv.
  Options options = parseOptions(0, nullptr);
  EXPECT_FALSE(options.noSpool);
  EXPECT_TRUE(options.arguments.empty());
}

Module moduleWith(std::string startName, std::string mainName, std::vector<std::string> procedures) {
  Module m;
  m.record.startProcedure = std::move(startName);
  m.record.mainName = std::move(mainName);
  // The bodies are empty because chooseStartProcedure looks only at which names exist.
  for (const auto& name : procedures) m.procedures[name] = [](Runtime&, const std::vector<std::string>&) {};
  return m;
}

TEST(StartProcedureTest, StartNameThenMainThenStartThenMainName) {
  EXPECT_EQ(chooseStartProcedure(moduleWith("go", "trellmap", {"go", "main", "start", "trellmap"})), "go");
  EXPECT_EQ(chooseStartProcedure(moduleWith("", "trellmap", {"main", "start", "trellmap"})), "main");
  EXPECT_EQ(chooseStartProcedure(moduleWith("", "trellmap", {"start", "trellmap"})), "start");
  // With no start name, "main" and then "start" are tried before the main name, which is used only
  // when neither exists.
  EXPECT_EQ(chooseStartProcedure(moduleWith("", "trellmap", {"trellmap"})), "trellmap");
  // A named start procedure wins even when the module lacks it.
  EXPECT_EQ(chooseStartProcedure(moduleWith("missing", "trellmap", {"main"})), "missing");
}

TEST(StartProcedureTest, ModuleNameIsTheStartNameElseTheMainNameCutToTen) {
  EXPECT_EQ(moduleNameOf("", "trellmap"), "trellmap");
  EXPECT_EQ(moduleNameOf("go", "trellmap"), "go");
  // With an empty start name, the main name is cut to its first ten characters.
  EXPECT_EQ(moduleNameOf("", "abcdefghijklmno"), "abcdefghij");
  // A start name is cut the same way, so "startprocedure" gives "startproce".
  EXPECT_EQ(moduleNameOf("startprocedure", "trellmap"), "startproce");
}

// A module whose procedure shows its screen and leaves the cursor at (10, 26).
Module screenModule(std::vector<std::string>* received, std::string* ran) {
  // The start name is empty, so the choice falls through, and "start" beats the main name "probe".
  Module m = moduleWith("", "probe", {});
  m.record.moduleName = "probe";
  // Each procedure captures its own name, so ran shows which one was chosen; received and ran
  // point at test locals that outlive the run.
  auto procedure = [received, ran](const std::string& name) {
    return [received, ran, name](Runtime& rt, const std::vector<std::string>& args) {
      *ran = name;
      *received = args;
      rt.console.clear();
      rt.console.writeAt(2, 5, "probe screen");
      rt.console.writeAt(10, 20, "ready>");
    };
  };
  m.procedures["probe"] = procedure("probe");
  m.procedures["start"] = procedure("start");
  return m;
}

TEST(RunModuleTest, RunsTheChosenProcedureAndEndsWithOneNewLine) {
  testsupport::ScratchDir dir;
  std::vector<std::string> received;
  std::string ran;
  MemoryScreen screen;
  Options options;
  // noSpool is set directly, not parsed, so arguments stay empty.
  options.noSpool = true;
  EXPECT_EQ(runModule(screenModule(&received, &ran), screen, nullptr, options, 4242), 0);
  EXPECT_EQ(ran, "start");
  EXPECT_EQ(screen.rowText(10).substr(20, 6), "ready>");
  // The close-down's one end of line: column 0 of the row below the cursor.
  EXPECT_EQ(screen.cursorRow(), 11);
  EXPECT_EQ(screen.cursorCol(), 0);
  // The close-down's line end writes nothing visible: row 11 stays 80 blanks.
  EXPECT_EQ(screen.rowText(11), std::string(80, ' '));
}

TEST(RunModuleTest, ExtraArgumentsChangeNothing) {
  testsupport::ScratchDir dir;
  std::vector<std::string> received;
  std::string ran;
  MemoryScreen plain;
  // Only the flag is given, so the procedure receives no arguments; received and ran are reused by
  // the second run.
  runModule(screenModule(&received, &ran), plain, nullptr, parse({"-NOSPOOL"}), 1);
  EXPECT_TRUE(received.empty());

  MemoryScreen withArgs;
  Options options = parse({"-nospool", "x", "--help", "-NOSPOOL"});
  EXPECT_EQ(runModule(screenModule(&received, &ran), withArgs, nullptr, options, 1), 0);
  // The later "-NOSPOOL" follows "x", so it is handed on rather than taken.
  EXPECT_EQ(received, (std::vector<std::string>{"x", "--help", "-NOSPOOL"}));
  EXPECT_EQ(withArgs.dump(), plain.dump());
  EXPECT_EQ(withArgs.cursorRow(), plain.cursorRow());
  EXPECT_EQ(withArgs.cursorCol(), plain.cursorCol());
}

TEST(RunModuleTest, CloseDownOnTheLastRowScrolls) {
  testsupport::ScratchDir dir;
  Module m = moduleWith("", "probe", {});
  // Writing on row 23 puts the cursor on the screen's last row, so the closing line end has to
  // scroll.
  m.procedures["probe"] = [](Runtime& rt, const std::vector<std::string>&) {
    rt.console.writeAt(0, 0, "top");
    rt.console.writeAt(23, 0, "bottom");
  };
  MemoryScreen screen;
  runModule(m, screen, nullptr, parse({"-NOSPOOL"}), 1);
  // After the scroll, "bottom" sits one row higher and the new last row is blank, with the cursor
  // at its start.
  EXPECT_EQ(screen.rowText(22).substr(0, 6), "bottom");
  EXPECT_EQ(screen.rowText(23), std::string(80, ' '));
  EXPECT_EQ(screen.cursorRow(), 23);
  EXPECT_EQ(screen.cursorCol(), 0);
}

}  // namespace
}  // namespace platform
