// What the tests of the whole run share: a small map made in the current
// directory, one run of the procedure on the in-memory screen, and the check
// that every table file in a directory is still a table.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "netbuild/netbuild.h"
#include "platform/alert.h"
#include "platform/memory_screen.h"
#include "platform/table.h"
#include "tests/unit/test_support.h"

namespace testsupport {

// A map of four places and six documents in the current directory, with
// inv.dbf, words.dbf and vsave.mem (v4 = "inv"); every place occurs, so the
// run reaches its normal end.
inline void makeSmallMap() {
  platform::ErrorAlert alert;
  RecordingAlert abortAll;
  abortAll.abort = true;
  alert.setHandler(&abortAll);
  platform::Tables tables(alert);
  tables.create("inv", {{"NR", "C", 8, 0}, {"CITY", "C", 20, 0}, {"STATE", "C", 3, 0},
                        {"COUNTRY", "C", 3, 0}});
  tables.use("inv");
  const std::vector<std::vector<std::string>> addresses = {
      {"P0000001", "Delft", "", "NL"},  {"P0000001", "Paris", "", "FR"},
      {"P0000002", "Delft", "", "NL"},  {"P0000003", "Austin", "TX", "US"},
      {"P0000003", "Paris", "", "FR"},  {"P0000004", "Oslo", "", "NO"},
      {"P0000005", "Delft", "", "NL"},  {"P0000005", "Oslo", "", "NO"},
      {"P0000006", "Austin", "TX", "US"}};
  for (const auto& a : addresses) {
    tables.appendBlank();
    for (int f = 0; f < 4; ++f) tables.replace(f + 1, platform::Value::character(a[f]));
  }
  tables.create("words", {{"WORD", "C", 30, 0}, {"VARNAME", "C", 10, 0}});
  tables.select(2);
  tables.use("words");
  for (const char* place : {"Delft, NL", "Paris, FR", "Austin TX, US", "Oslo, NO"}) {
    tables.appendBlank();
    tables.replace(1, platform::Value::character(place));
  }
  tables.closeAll();
  // vsave.mem: one character variable V4 = "inv" and the end byte.
  std::string mem(32, '\0');
  mem.replace(0, 2, "V4");
  mem[11] = static_cast<char>(0xC3);
  mem[16] = 4;
  writeFile("vsave.mem", mem + std::string("inv\0\x1a", 5));
}

// Runs the whole procedure in the current directory with `answer` to the
// cosine question and spare keys for any wait, and ends it as the program
// ends every run (endProcess, which removes the run's temporary files). The
// exit status.
inline int runWhole(platform::AlertHandler& alerts, char answer = 'y') {
  platform::MemoryScreen screen;
  screen.pushKey(answer);
  for (int k = 0; k < 4; ++k) screen.pushKey('x');
  return endStatusOf([&] {
    platform::endProcess(
        platform::runModule(netbuild::module(), screen, &alerts, platform::Options{}, 4242));
  });
}

// The table files of `dir` that are no longer tables: shorter than their
// header, or whose header counts more records than the file holds.
inline std::vector<std::string> brokenTables(const std::filesystem::path& dir) {
  std::vector<std::string> broken;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".dbf") continue;
    const std::string bytes = readFile(entry.path());
    auto number = [&](std::size_t at, int width) {
      std::uint32_t v = 0;
      for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
      return v;
    };
    bool sound = bytes.size() >= 32;
    if (sound) {
      const std::uint64_t count = number(4, 4), header = number(8, 2), record = number(10, 2);
      sound = header >= 33 && record >= 1 && header <= bytes.size() &&
              count <= (bytes.size() - header) / record &&
              static_cast<unsigned char>(bytes[header - 1]) == 0x0D;
    }
    if (!sound) broken.push_back(entry.path().filename().string());
  }
  return broken;
}

// What a child process wrote to its pipe, and how it ended (waitpid status).
struct ChildOutput {
  std::string said;
  int status = -1;
};

// Runs body(fd) in a forked child that writes what it has to tell to fd and
// then ends with status 0 (unless the body ends the process itself).
template <typename Body>
ChildOutput inChild(Body&& body) {
  ChildOutput out;
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return out;
  const pid_t child = ::fork();
  if (child < 0) return out;
  if (child == 0) {
    ::close(pipeFds[0]);
    body(pipeFds[1]);
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    out.said.append(buffer, static_cast<std::size_t>(got));
  ::close(pipeFds[0]);
  ::waitpid(child, &out.status, 0);
  return out;
}

}  // namespace testsupport
