/*
 * Checks how Channels spread each line over the console, an alternate file and a printer file, and
 * how appendFile joins one file onto another. Each case runs in its own scratch directory, with a
 * handler that records alerts and answers Ignore. A line writes its ending first, '\n' to the
 * alternate file and '\r\n' to the printer file, then its values joined by blanks. The printer
 * falls back to a spool file named from the module and the process id, which is made only when a
 * line reaches it. Injected faults make chosen writes or copies fail.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/channels.h"
#include "platform/console.h"
#include "platform/memory_screen.h"
#include "platform/runtime.h"
#include "tests/unit/test_support.h"

namespace platform {
namespace {

using testsupport::RecordingAlert;
using testsupport::ScratchDirTest;

Value text(std::string s) { return Value::character(std::move(s)); }

class ChannelsTest : public ScratchDirTest {
 protected:
  // With FSOUTPUT unset, the spool file goes in the current directory, which here is the scratch
  // directory.
  void SetUp() override {
    ScratchDirTest::SetUp();
    ::unsetenv("FSOUTPUT");
    alert.setHandler(&handler);
  }

  // Rows are compared trimmed, so trailing blanks from the screen width don't matter.
  std::string row(int r) const { return trim(screen.rowText(r)); }
  void expectAlert(std::size_t index, int code, const std::string& description) {
    ASSERT_GT(handler.errors.size(), index);
    EXPECT_EQ(handler.errors[index].code, code);
    EXPECT_EQ(handler.errors[index].description, description);
  }

  MemoryScreen screen;
  Console console{screen};
  RecordingAlert handler;
  ErrorAlert alert;
  Channels channels{console, alert};
};

TEST_F(ChannelsTest, LineGoesToEveryDestinationWithItsOwnEndingFirst) {
  channels.setAlternate("alt");
  channels.setAlternateOn(true);
  channels.setPrinter("list");
  channels.setPrinterOn(true);

  // An empty list writes only the ending. A number prints ten columns wide, a true boolean prints
  // as .T., and an empty text still adds its separating blank.
  channels.line({text("*Vertices 5"), text("2")});
  channels.line(std::vector<Value>{});
  channels.line({Value::numeric(Number{12, 0, 0}), Value::boolean(true), text("")});

  EXPECT_EQ(readFile("alt.txt"), "\n*Vertices 5 2\n\n        12 .T. ");
  EXPECT_EQ(readFile("list.prn"), "\r\n*Vertices 5 2\r\n\r\n        12 .T. ");
  // The console starts at row 0, and each line's ending moves it down first, so the first line
  // shows on row 1.
  EXPECT_EQ(row(1), "*Vertices 5 2");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "        12 .T.");
  EXPECT_TRUE(handler.errors.empty());
}

TEST_F(ChannelsTest, ConsoleSwitchedOffSeesNothing) {
  channels.setAlternate("alt");
  channels.setAlternateOn(true);
  channels.setConsoleOn(false);
  channels.line("hidden");
  EXPECT_EQ(screen.dump(), MemoryScreen().dump());
  EXPECT_EQ(readFile("alt.txt"), "\nhidden");
}

TEST_F(ChannelsTest, AlternateSwitchNeedsAFileAndNamingLeavesItAlone) {
  channels.setAlternateOn(true);  // no file: nothing changes
  EXPECT_FALSE(channels.alternateOn());
  channels.line("console only");
  EXPECT_TRUE(filesHere().empty());

  // The name is trimmed and gets '.txt'. Naming a file doesn't switch the channel on, so 'not yet'
  // reaches only the console.
  channels.setAlternate("  notes  ");
  EXPECT_FALSE(channels.alternateOn());
  channels.line("not yet");
  channels.setAlternateOn(true);
  channels.line("now");
  channels.setAlternate("other.lst");  // closes notes.txt, stays on
  EXPECT_TRUE(channels.alternateOn());
  channels.line("there");
  // An empty name closes the file and switches the channel off, and switching it on again is
  // refused.
  channels.setAlternate("");
  EXPECT_FALSE(channels.alternateOn());
  channels.setAlternateOn(true);
  EXPECT_FALSE(channels.alternateOn());
  channels.line("nowhere");

  EXPECT_EQ(readFile("notes.txt"), "\nnow");
  EXPECT_EQ(readFile("other.lst"), "\nthere");
  EXPECT_EQ(filesHere(), (std::vector<std::string>{"notes.txt", "other.lst"}));
}

TEST_F(ChannelsTest, AlternateFileIsMadeAnewUnlessAppending) {
  writeFile("old.txt", "earlier run");
  writeFile("log.txt", "kept");
  // Without the append flag, an existing file is emptied when it is opened. With the flag, lines
  // go after the old bytes.
  channels.setAlternate("old");
  channels.setAlternateOn(true);
  channels.line("fresh");
  channels.setAlternate("log", true);
  channels.line("added");
  channels.setAlternate("");
  EXPECT_EQ(readFile("old.txt"), "\nfresh");
  EXPECT_EQ(readFile("log.txt"), "kept\nadded");
}

TEST_F(ChannelsTest, AlternateThatCannotBeOpenedLeavesNoFile) {
  channels.setAlternate("missing/dir/out");
  // The reported name already carries the added '.txt'. The failed name is dropped, so the channel
  // can't be switched on.
  expectAlert(0, err::kOpen, "file 'missing/dir/out.txt';no such file or directory");
  channels.setAlternateOn(true);
  EXPECT_FALSE(channels.alternateOn());
  channels.line("to the console");
  EXPECT_EQ(row(1), "to the console");
  EXPECT_TRUE(filesHere().empty());
}

TEST_F(ChannelsTest, DefaultSpoolFileNameAndPlace) {
  struct Case {
    const char* module;
    long pid;
    const char* name;
  };
  // The module name is cut to 8 characters and the process id is padded with zeros to 5 digits. A
  // longer id is kept whole, as 1234567 shows.
  const Case cases[] = {{"trellmap", 1234, "trellmap.01234"},
                        {"trellmap", 7, "trellmap.00007"},
                        {"abcdefghij", 1234567, "abcdefgh.1234567"}};
  for (const Case& c : cases) {
    channels.startSpool(c.module, c.pid, false);
    EXPECT_EQ(channels.spoolPath(), (dir() / c.name).string());
  }
  // Nothing was written, so closing down leaves no spool file.
  channels.closeDown();

  std::filesystem::create_directory("spool");
  ::setenv("FSOUTPUT", "spool", 1);
  // FSOUTPUT is read when the spool is started, so unsetting it right after still leaves the file
  // in 'spool'.
  channels.startSpool("trellmap", 42, false);
  ::unsetenv("FSOUTPUT");
  EXPECT_EQ(channels.spoolPath(), (dir() / "spool" / "trellmap.00042").string());
  channels.setPrinterOn(true);
  channels.line("spooled");
  EXPECT_EQ(readFile("spool/trellmap.00042"), "\r\nspooled");

  // The third argument disables the spool file: there is no path and no file is made.
  channels.startSpool("trellmap", 43, true);
  EXPECT_EQ(channels.spoolPath(), "");
  EXPECT_FALSE(fileExists("trellmap.00043"));
}

TEST_F(ChannelsTest, PrinterSwitchedOnBeforeItsFileIsNamedStaysOn) {
  channels.startSpool("trellmap", 1234, false);
  channels.setPrinterOn(true);
  EXPECT_TRUE(channels.printerOn());
  channels.line("between");
  // Naming a file while the printer is on keeps it on and sends later lines there.
  channels.setPrinter("coocc.dat");
  EXPECT_TRUE(channels.printerOn());
  channels.line("*Vertices 2");
  channels.setPrinterOn(false);
  channels.line("console only");
  channels.setPrinterOn(true);  // the file stayed open
  channels.line("more");
  channels.setPrinter("");  // back to the spool file, for appending
  channels.line("again");

  EXPECT_EQ(readFile("trellmap.01234"), "\r\nbetween\r\nagain");
  EXPECT_EQ(readFile("coocc.dat"), "\r\n*Vertices 2\r\nmore");
  EXPECT_TRUE(handler.errors.empty());
}

TEST_F(ChannelsTest, PrinterWithoutSpoolFileCannotBeSwitchedOn) {
  // A disabled spool gives the printer nowhere to go: switching it on raises an open alert and
  // leaves it off.
  channels.startSpool("trellmap", 1234, true);
  channels.setPrinterOn(true);
  expectAlert(0, err::kOpen, "default spool file disabled");
  EXPECT_FALSE(channels.printerOn());
  channels.line("console only");
  EXPECT_EQ(row(1), "console only");
  EXPECT_TRUE(filesHere().empty());

  channels.setPrinter("out");
  channels.setPrinter("");  // no spool file: no file, off
  EXPECT_FALSE(channels.printerOn());
  channels.setPrinterOn(true);
  EXPECT_FALSE(channels.printerOn());
  EXPECT_EQ(handler.errors.size(), 2u);
}

TEST_F(ChannelsTest, PrinterNamesGetPrnExceptDevices) {
  // Without an extension, '.prn' is added after trimming. PRN, lpt1 and COM9, in any case, are
  // kept as given, while LPT0 and COM10 get '.prn'.
  const std::pair<const char*, const char*> cases[] = {
      {"coocc", "coocc.prn"}, {" report ", "report.prn"}, {"cosine.dat", "cosine.dat"},
      {"PRN", "PRN"},         {"lpt1", "lpt1"},           {"COM9", "COM9"},
      {"LPT0", "LPT0.prn"},   {"COM10", "COM10.prn"},
  };
  for (const auto& [name, file] : cases) {
    channels.setPrinter(name);
    channels.setPrinterOn(true);
    channels.line(name);
    channels.setPrinterOn(false);
    EXPECT_EQ(readFile(file), std::string("\r\n") + name) << name;
  }
  EXPECT_TRUE(handler.errors.empty());
}

TEST_F(ChannelsTest, PrinterThatCannotBeOpenedIsSwitchedOff) {
  channels.startSpool("trellmap", 1234, false);
  channels.setPrinterOn(true);
  // A name that can't be opened raises the alert and switches the printer off, so nothing reaches
  // the spool file either.
  channels.setPrinter("no/such/dir/coocc.dat");
  expectAlert(0, err::kOpen, "file 'no/such/dir/coocc.dat';no such file or directory");
  EXPECT_FALSE(channels.printerOn());
  channels.line("console only");
  EXPECT_EQ(readFile("trellmap.01234"), "");
}

// The spool file is made by the first line written to it, never before: a
// process that writes none there leaves none, whether it ends in order or
// not. The orderly end keeps a spool file that holds lines.
TEST_F(ChannelsTest, SpoolFileIsMadeOnlyByALineWrittenToIt) {
  channels.startSpool("trellmap", 1234, false);
  channels.setPrinterOn(true);
  channels.setPrinter("coocc.dat");
  channels.line("*Vertices 1");
  channels.setPrinter("");  // back to the spool file, still not made
  channels.setPrinterOn(false);
  EXPECT_EQ(filesHere(), std::vector<std::string>{"coocc.dat"});
  // The spool was never written, so neither switching back to it nor closing down makes the file.
  channels.closeDown();
  EXPECT_EQ(filesHere(), std::vector<std::string>{"coocc.dat"});

  channels.startSpool("trellmap", 1235, false);
  channels.setPrinterOn(true);
  // The first line for the spool makes the file, and closing down keeps it.
  channels.line("to the spool file");
  channels.closeDown();
  EXPECT_EQ(readFile("trellmap.01235"), "\r\nto the spool file");
  EXPECT_TRUE(handler.errors.empty());

  // A spool file that cannot be made: the alert comes with the first line
  // for it, which reaches the console only, and the channel is off.
  ::setenv("FSOUTPUT", "no/such/dir", 1);
  channels.startSpool("trellmap", 1236, false);
  ::unsetenv("FSOUTPUT");
  channels.setPrinterOn(true);
  EXPECT_TRUE(handler.errors.empty());
  channels.line("console only");
  // A relative FSOUTPUT is taken against the current directory, as the full path in the alert
  // shows.
  expectAlert(0, err::kOpen, "file '" + (dir() / "no/such/dir/trellmap.01236").string() +
                                 "';no such file or directory");
  EXPECT_FALSE(channels.printerOn());
  // Rows 1 and 2 hold the earlier lines, so this one is on row 3.
  EXPECT_EQ(row(3), "console only");
}

// The whole life of a process: the runtime starts the spool file, the
// procedure writes a network file through the printer channel as the
// one-mode phase does, and the orderly end leaves nothing else behind.
TEST_F(ChannelsTest, OrderlyEndLeavesNoSpoolFileOrOtherStrayFile) {
  Module module;
  module.record.mainName = "trellmap";
  module.record.moduleName = "trellmap";
  // The printer is switched on before coocc.dat is named, but no line reaches the spool, so
  // trellmap.04321 is never made.
  module.procedures["trellmap"] = [](Runtime& rt, const std::vector<std::string>&) {
    rt.channels.setPrinterOn(true);
    rt.channels.setPrinter("coocc.dat");
    rt.channels.line("*Vertices 0");
    rt.channels.line("*Matrix ");
    rt.channels.setPrinterOn(false);
    rt.clearAll();
  };
  EXPECT_EQ(runModule(module, screen, &handler, Options{}, 4321), 0);
  EXPECT_EQ(filesHere(), std::vector<std::string>{"coocc.dat"});
  EXPECT_EQ(readFile("coocc.dat"), "\r\n*Vertices 0\r\n*Matrix ");
  EXPECT_TRUE(handler.errors.empty());
}

TEST_F(ChannelsTest, FailedWritesReachTheAlertWithTheFileName) {
  channels.setAlternate("matrix.txt");
  channels.setAlternateOn(true);
  channels.setPrinter("coocc.dat");
  channels.setPrinterOn(true);
  // failAt counts from its own call. Each line reaches each file in one write, the alternate file
  // first, so write 1 of this line hits matrix.txt and write 2 of the next line hits coocc.dat.
  testsupport::faults().failAt(1, ENOSPC, platform::io::Op::Write);
  channels.line("lost in matrix.txt");
  testsupport::faults().failAt(2, EIO, platform::io::Op::Write);
  channels.line("lost in coocc.dat");
  expectAlert(0, err::kWrite, "file 'matrix.txt';no space left on device");
  expectAlert(1, err::kWrite, "file 'coocc.dat';input/output error");
  // Each file misses only its own failed line and keeps the other one.
  EXPECT_EQ(readFile("matrix.txt"), "\nlost in coocc.dat");
  EXPECT_EQ(readFile("coocc.dat"), "\r\nlost in matrix.txt");
}

// --- the file append ---

class AppendFileTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    alert.setHandler(&handler);
  }
  RecordingAlert handler;
  ErrorAlert alert;
};

// Gives varied bytes, NUL and bytes above 127 among them, so a copy that alters a byte or stops at
// one shows.
std::string everyByte(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
  return bytes;
}

// The kernel copies the whole source at once: no byte passes through the
// process.
TEST_F(AppendFileTest, CopiesTheSourceOntoTheEnd) {
  const std::string rows = everyByte(10000);
  writeFile("matrix2.txt", rows);
  writeFile("matrix.txt", "\n*Vertices 5 2\n*Matrix \n");
  testsupport::faults().reset();
  appendFile("matrix2.txt", "matrix.txt", true, alert);
  // The fault counters, reset just before, see one copy and no write.
  EXPECT_EQ(testsupport::faults().count(platform::io::Op::Copy), 1);
  EXPECT_EQ(testsupport::faults().count(platform::io::Op::Write), 0);
  EXPECT_EQ(readFile("matrix.txt"), "\n*Vertices 5 2\n*Matrix \n" + rows);
  EXPECT_EQ(readFile("matrix2.txt"), rows);

  appendFile("matrix2.txt", "new.txt", true, alert);  // a missing target is made
  EXPECT_EQ(readFile("new.txt"), rows);
  appendFile("matrix2.txt", "matrix.txt", false, alert);  // without append: emptied first
  EXPECT_EQ(readFile("matrix.txt"), rows);
  EXPECT_TRUE(handler.errors.empty());
  EXPECT_TRUE(alert.warnings().empty());
}

TEST_F(AppendFileTest, SameFileIsLeftAlone) {
  writeFile("a.txt", "abc");
  // Names are compared without case and after resolving './', so neither call makes a file or
  // doubles a.txt.
  appendFile("a.txt", "A.TXT", true, alert);
  appendFile("./a.txt", "a.txt", true, alert);
  EXPECT_EQ(filesHere(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(readFile("a.txt"), "abc");
  EXPECT_TRUE(alert.warnings().empty());
}

// A failed append reaches the alert with the file's name and the system's
// reason; after Ignore the target keeps what was written before the failure.
TEST_F(AppendFileTest, FailuresBringTheAlertAndKeepWhatWasWritten) {
  const std::string rows = everyByte(9000);
  struct Case {
    const char* name;
    const char* source;
    const char* target;
    std::optional<platform::io::Op> failing;  // the first operation of this kind fails
    int code;
    const char* description;
    std::string targetAfter;  // "" for a target that is not made
  };
  // 'header' is what matrix.txt held before, and it is expected unchanged. Every description
  // starts with 'COPY FILE:' as its own line.
  const Case cases[] = {
      {"no source", "missing.txt", "matrix.txt", {}, err::kOpen,
       "COPY FILE:;file 'missing.txt';no such file or directory", "header"},
      {"no source, no target made", "missing.txt", "other.txt", {}, err::kOpen,
       "COPY FILE:;file 'missing.txt';no such file or directory", ""},
      {"target cannot be opened", "matrix2.txt", "dir.txt", {}, err::kOpen,
       "COPY FILE:;file 'dir.txt';is a directory", ""},
      {"copy not made", "matrix2.txt", "matrix.txt", platform::io::Op::Copy, err::kWrite,
       "COPY FILE:;file 'matrix.txt';no space left on device", "header"},
      // Reading this file's first bytes fails: nothing is mapped there.
      {"failed read", "/proc/self/mem", "matrix.txt", {}, err::kRead,
       "COPY FILE:;cannot read file '/proc/self/mem';input/output error", "header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("matrix2.txt", rows);
    writeFile("matrix.txt", "header");
    // dir.txt is a directory, so opening it as the target fails. Creating it again in later cases
    // fails quietly.
    std::filesystem::create_directory("dir.txt");
    handler.errors.clear();
    // Only the first operation of the chosen kind fails, with ENOSPC, which the copy case reports
    // as no space left on device.
    if (c.failing) testsupport::faults().failAt(1, ENOSPC, *c.failing);
    appendFile(c.source, c.target, true, alert);
    // The faults are reset before the checks so the test's own reads aren't hit.
    testsupport::faults().reset();
    ASSERT_EQ(handler.errors.size(), 1u);
    EXPECT_EQ(handler.errors[0].code, c.code);
    EXPECT_EQ(handler.errors[0].description, c.description);
    if (c.targetAfter.empty()) {
      EXPECT_FALSE(std::filesystem::is_regular_file(c.target));
    } else {
      EXPECT_EQ(readFile(c.target), c.targetAfter);
    }
    // The source is never changed, whatever failed.
    EXPECT_EQ(readFile("matrix2.txt"), rows);
  }
  EXPECT_TRUE(alert.warnings().empty());
}

}  // namespace
}  // namespace platform
