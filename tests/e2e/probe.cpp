// A small module on the runtime alone, for the end-to-end tests of the
// console and of the ends of the process: it writes a few texts at positions
// and then obeys keys, one at a time:
//   w  waits with "Press any key to continue ... ", then writes "wait ended"
//   b  writes 300 lines with the line command, then works 3 s without output
//   c  works on the CPU without output for up to 30 s, then writes "work done"
//   e  raises the error alert, then writes "after the alert"
//   q  ends the procedure (the normal end)
//   X  throws std::bad_alloc, which nothing in the procedure catches
//   T  lets an exception leave a thread of its own (std::terminate)
// Any other key is shown as its code on row 11 ("key 0x104").
#include <time.h>

#include <chrono>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/runtime.h"

namespace {

void sleepSeconds(int seconds) {
  timespec left{seconds, 0};
  while (nanosleep(&left, &left) != 0) {
  }
}

void probe(platform::Runtime& rt) {
  platform::Console& console = rt.console;
  console.clear();
  console.writeAt(2, 5, "trellmap probe");
  console.writeAt(3, 5, "Z\xfcrich, M\xfcnchen, S\xe3o Paulo");
  console.writeAt(5, 70, "wraps at the right edge");
  console.writeAt(9, 5, "keys: w wait, b burst, e error, q quit");
  rt.alert.setWhere("probe, command loop");
  console.writeAt(10, 20, "ready>");
  for (;;) {
    int k = console.readKey();
    if (k == 'q') return;
    if (k == 'X') throw std::bad_alloc();
    if (k == 'T') {
      std::thread([] { throw std::runtime_error("thrown on a thread"); }).join();
    }
    if (k == 'w') {
      console.waitKey();
      console.writeAt(12, 5, "wait ended");
    } else if (k == 'b') {
      for (int i = 1; i <= 300; ++i) console.lineOut("burst line " + std::to_string(i));
      sleepSeconds(3);
      console.writeAt(0, 0, "burst done");
    } else if (k == 'c') {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < end) {
      }
      console.writeAt(12, 5, "work done");
    } else if (k == 'e') {
      rt.alert.raise(platform::err::kNoVariable, "variable does not exist;V4");
      console.writeAt(13, 5, "after the alert");
    } else {
      char text[32];
      std::snprintf(text, sizeof text, "key 0x%x   ", static_cast<unsigned>(k));
      console.writeAt(11, 5, text);
    }
  }
}

platform::Module probeModule() {
  platform::Module m;
  m.record.mainName = "probe";
  m.record.screenMode = platform::ScreenMode::TextScreen;
  m.record.moduleName = platform::moduleNameOf(m.record.startProcedure, m.record.mainName);
  m.record.textInitialiser = "_tInitIo";
  m.initText = [](const std::vector<std::string>& args) {
    platform::initTextScreen(args);
    return 0;
  };
  m.procedures["probe"] = [](platform::Runtime& rt, const std::vector<std::string>&) { probe(rt); };
  return m;
}

}  // namespace

int main(int argc, char** argv) { platform::runProcess(probeModule(), argc, argv); }
