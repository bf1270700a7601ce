// A directory without write permission, read-only files of the map and of an
// earlier run, and names taken by directories: each brings the alert that the
// runtime gives for it (105 a table that cannot be made, 901 a table that
// cannot be replaced, 101 a file that cannot be opened, 24 a read-only
// map table that the run rewrites), and no file that the run was not about
// to write is touched. With Abort that alert is the only one and the status
// is 2; with Ignore everywhere the run goes on to its end without breaking a
// table. A map table that the run only reads may be read-only.
//
// Permissions bind everyone but root, and the suite runs as root in CI: each
// run happens in a child process, which gives up root for the user "nobody"
// first when it has it.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "tests/unit/run_support.h"

namespace {

namespace fs = std::filesystem;
using testsupport::RecordingAlert;

// What a run in the child reported: its status and every alert.
struct ChildRun {
  int status = -1;
  std::vector<std::pair<int, std::string>> alerts;
};

// Runs the whole procedure in the current directory in a child process that
// is not root, with every alert answered Abort or Ignore.
ChildRun runUnprivileged(bool abort) {
  const testsupport::ChildOutput out = testsupport::inChild([abort](int fd) {
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
          ::setuid(nobody->pw_uid) != 0)
        ::_exit(99);
    }
    RecordingAlert alerts;
    alerts.abort = abort;
    std::ostringstream report;
    report << testsupport::runWhole(alerts) << '\n';
    for (const auto& e : alerts.errors) report << e.code << '\t' << e.description << '\n';
    const std::string bytes = report.str();
    (void)!::write(fd, bytes.data(), bytes.size());
  });
  EXPECT_TRUE(WIFEXITED(out.status) && WEXITSTATUS(out.status) == 0)
      << "child status " << out.status;

  ChildRun run;
  std::istringstream in(out.said);
  std::string line;
  if (std::getline(in, line)) run.status = std::stoi(line);
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    run.alerts.emplace_back(std::stoi(line.substr(0, tab)), line.substr(tab + 1));
  }
  return run;
}

// A table as an earlier run leaves it, with one record.
void earlierTable(const std::string& name) {
  platform::ErrorAlert alert;
  platform::Tables tables(alert);
  tables.create(name, {{"V1", "N", 6, 0}});
  tables.use(name);
  tables.appendBlank();
  tables.replaceNumber(1, 42);
  tables.close();
}

void readOnly(const char* name) { fs::permissions(name, fs::perms(0444)); }

struct Case {
  const char* name;
  std::function<void()> prepare;  // in the run's directory, with the map made
  bool writableDirectory;
  int code;                       // of the first alert
  std::string text;               // that alert's description
  std::vector<std::string> untouched;  // files that must keep their bytes
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"read-only directory", [] {}, false, 105, "create error;temp.dbf: permission denied",
       {"inv.dbf", "vsave.mem"}},
      {"read-only map", [] { for (auto f : {"inv.dbf", "words.dbf", "vsave.mem"}) readOnly(f); },
       true, 24, "write error;words.dbf: opened for reading only (permission denied)",
       {"inv.dbf", "words.dbf", "vsave.mem"}},
      {"unreadable address table", [] { fs::permissions("inv.dbf", fs::perms::none); }, true, 101,
       "open error;inv.dbf: permission denied", {"inv.dbf", "vsave.mem"}},
      {"read-only directory with the scratch table of an earlier run",
       [] { earlierTable("temp"); fs::permissions("temp.dbf", fs::perms(0666)); }, false, 901,
       "Cannot delete old 'temp.dbf';probably insufficient permission;temp.dbf: permission "
       "denied",
       {"inv.dbf", "vsave.mem", "temp.dbf"}},
      {"read-only copy of an earlier run",
       [] { earlierTable("matrix2"); readOnly("matrix2.dbf"); }, true, 901,
       "Cannot create 'matrix2.dbf';database is already in use by others;"
       "or is an invalid database;matrix2.dbf: permission denied",
       {"inv.dbf", "vsave.mem", "matrix2.dbf"}},
      {"read-only text copy of an earlier run",
       [] { testsupport::writeFile("matrix2.txt", "earlier"); readOnly("matrix2.txt"); }, true,
       101, "file 'matrix2.txt';permission denied", {"inv.dbf", "vsave.mem", "matrix2.txt"}},
      {"read-only index of an earlier run",
       [] { testsupport::writeFile("words.idx", "earlier"); readOnly("words.idx"); }, true,
       1201, "no active indexes in area WORDS ", {"inv.dbf", "vsave.mem", "words.idx"}},
      {"two-mode file name taken by a directory", [] { fs::create_directory("matrix.txt"); },
       true, 101, "file 'matrix.txt';is a directory", {"inv.dbf", "vsave.mem"}},
      {"network file name taken by a directory", [] { fs::create_directory("coocc.dat"); },
       true, 101, "file 'coocc.dat';is a directory", {"inv.dbf", "vsave.mem"}},
  };
  return all;
}

class RunPermissionsTest : public testsupport::ScratchDirTest {
 protected:
  // The map and the case's own files in a new subdirectory, which becomes
  // the current directory; the permissions are set last.
  void prepare(const Case& c, const std::string& name) {
    fs::permissions(dir(), fs::perms(0755));
    const fs::path run = dir() / name;
    fs::create_directory(run);
    fs::current_path(run);
    testsupport::makeSmallMap();
    c.prepare();
    for (const auto& file : c.untouched) before[file] = testsupport::readFile(file);
    fs::permissions(run, fs::perms(c.writableDirectory ? 0777 : 0755));
    for (const char* file : {"inv.dbf", "words.dbf", "vsave.mem"})
      if ((fs::status(file).permissions() & fs::perms::owner_write) != fs::perms::none)
        fs::permissions(file, fs::perms(0666));
  }

  void expectUntouched() {
    for (const auto& [file, bytes] : before) EXPECT_EQ(testsupport::readFile(file), bytes) << file;
  }

  // With Abort the first alert is the only one; with Ignore the run goes on
  // past it to its end.
  void runEveryCase(bool abort) {
    int number = 0;
    for (const Case& c : cases()) {
      SCOPED_TRACE(c.name);
      before.clear();
      prepare(c, (abort ? "abort" : "ignore") + std::to_string(++number));
      const ChildRun run = runUnprivileged(abort);
      EXPECT_EQ(run.status, abort ? 2 : 0);
      ASSERT_FALSE(run.alerts.empty());
      if (abort) {
        EXPECT_EQ(run.alerts.size(), 1u);
      }
      EXPECT_EQ(run.alerts[0].first, c.code);
      EXPECT_EQ(run.alerts[0].second, c.text);
      expectUntouched();
      EXPECT_EQ(testsupport::brokenTables(fs::current_path()), std::vector<std::string>{});
    }
  }

  std::map<std::string, std::string> before;
};

TEST_F(RunPermissionsTest, AbortAtTheFirstAlertEndsWithStatusTwo) { runEveryCase(/*abort=*/true); }

TEST_F(RunPermissionsTest, IgnoreEverywhereRunsToTheEnd) { runEveryCase(/*abort=*/false); }

// A map received read-only: the address table and the memory file are only
// read, so the run makes every file as from a writable map, byte for byte.
TEST_F(RunPermissionsTest, ReadOnlyAddressTableIsUsed) {
  std::map<std::string, std::string> outputs[2];
  fs::permissions(dir(), fs::perms(0755));
  for (int readOnlyMap = 0; readOnlyMap < 2; ++readOnlyMap) {
    const fs::path run = dir() / (readOnlyMap ? "read-only" : "writable");
    fs::create_directory(run);
    fs::current_path(run);
    testsupport::makeSmallMap();
    fs::permissions(run, fs::perms(0777));
    for (const char* file : {"inv.dbf", "words.dbf", "vsave.mem"})
      fs::permissions(file, fs::perms(readOnlyMap && std::string(file) != "words.dbf" ? 0444 : 0666));
    const ChildRun child = runUnprivileged(/*abort=*/true);
    EXPECT_EQ(child.status, 0) << (readOnlyMap ? "read-only" : "writable");
    for (const auto& [code, text] : child.alerts) ADD_FAILURE() << code << " " << text;
    for (const auto& entry : fs::directory_iterator(run))
      outputs[readOnlyMap][entry.path().filename().string()] = testsupport::readFile(entry.path());
  }
  EXPECT_EQ(outputs[1].size(), 13u);  // the map and the ten files of a run
  EXPECT_TRUE(outputs[1] == outputs[0]);
}

}  // namespace
