// The in-process run for the end-to-end tests: they run trellmap on a map in
// a real terminal and, through this program, the same map in a second
// directory on the in-memory screen; the two must leave the same bytes and
// the same screen.
//
//   trellmap_in_process MAP_DIR KEYS SCREEN_FILE
//
// KEYS are the keys typed, in order (the answer, then any key). The last
// screen goes to SCREEN_FILE: its 24 rows, then a line "cursor ROW COL".
// Exit status 0 when the run ended with status 0 and raised no alert; else
// 1, with the status and every alert on standard error.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "netbuild/netbuild.h"
#include "platform/memory_screen.h"

namespace {

class RecordingAlert : public platform::AlertHandler {
 public:
  platform::AlertChoice ask(const platform::RuntimeError& error) override {
    errors.push_back(error);
    return platform::AlertChoice::Ignore;
  }
  std::vector<platform::RuntimeError> errors;
};

// endProcess() ends the run with this in place of ending the process.
struct RunEnded {
  int status;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: trellmap_in_process MAP_DIR KEYS SCREEN_FILE\n");
    return 2;
  }
  if (::chdir(argv[1]) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  platform::MemoryScreen screen;
  screen.pushText(argv[2]);
  RecordingAlert alerts;
  // A run that asks for more keys than it was given ends as on a lost
  // terminal, with status 3.
  platform::setExitHook([](int status) { throw RunEnded{status}; });
  int status = -1;
  try {
    status = platform::runModule(netbuild::module(), screen, &alerts, platform::Options{},
                                 ::getpid());
  } catch (const RunEnded& end) {
    status = end.status;
  }

  std::ofstream out(argv[3], std::ios::binary);
  out << screen.dump() << "\ncursor " << screen.cursorRow() << " " << screen.cursorCol() << "\n";
  for (const platform::RuntimeError& e : alerts.errors)
    std::fprintf(stderr, "alert %d: %s\n", e.code, e.description.c_str());
  if (status != 0) std::fprintf(stderr, "the run ended with status %d\n", status);
  return status == 0 && alerts.errors.empty() ? 0 : 1;
}
