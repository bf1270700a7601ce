#include "platform/process.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <utility>

namespace platform {

namespace {

ExitHook& exitHook() {
  static ExitHook hook;
  return hook;
}

std::function<void()>& screenLeave() {
  static std::function<void()> leave;
  return leave;
}

// Plain data only: the break handlers read it.
struct KeptModes {
  volatile sig_atomic_t kept = 0;
  int fd = -1;
  termios modes{};
};
KeptModes keptModes;

// A break that arrives while breaks are deferred waits here. Flags rather
// than a signal mask, since a signal may be handled by any thread (the
// screen has one of its own).
std::atomic<int> breaksDeferred{0};
std::atomic<bool> breakPending{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the break handler may only touch lock-free atomics");

[[noreturn]] void endByBreak() {
  restoreTerminal();
  _exit(3);
}

// The break is noted before the deferral is looked at: a handler on another
// thread that finds no deferral ends the process while the main thread may
// be entering one, and the main thread, finding the note on entering, ends
// it too rather than make a file the end would leave half made.
void onBreak(int) {
  breakPending.store(true);
  if (breaksDeferred.load() > 0) return;
  endByBreak();
}

constexpr int kBreakSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

// The program's name for the line of a failure end; plain data, set once.
char failingProgram[32] = "trellmap";
std::atomic<bool> endingByFailure{false};

// What the exception in flight says, for std::terminate.
const char* currentFailure() {
  if (std::exception_ptr current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      return e.what();  // lives as long as the exception: until the process ends
    } catch (...) {
    }
  }
  return "an unknown failure";
}

}  // namespace

void setExitHook(ExitHook hook) { exitHook() = std::move(hook); }

void setScreenLeave(std::function<void()> leave) { screenLeave() = std::move(leave); }

void endProcess(int status) {
  if (exitHook()) exitHook()(status);
  if (screenLeave()) screenLeave()();
  _exit(status);
}

void endByFailure(const char* what, bool leaveScreen) {
  // A failure while ending (in the screen's leave) comes back here through
  // std::terminate: the second time only the terminal is given back.
  if (!endingByFailure.exchange(true) && leaveScreen && screenLeave()) {
    try {
      screenLeave()();
    } catch (...) {
    }
  }
  restoreTerminal();
  std::fprintf(stderr, "%s%s: stopped by an internal failure: %s\n",
               ::isatty(STDERR_FILENO) ? "\n" : "", failingProgram, what);
  std::fflush(stderr);
  _exit(2);
}

void endFailuresCleanly(const char* program) {
  std::snprintf(failingProgram, sizeof failingProgram, "%s", program);
  std::set_terminate([] { endByFailure(currentFailure(), /*leaveScreen=*/false); });
}

void keepTerminalModes(int fd) {
  termios modes{};
  if (::tcgetattr(fd, &modes) != 0) return;
  keptModes.kept = 0;
  keptModes.fd = fd;
  keptModes.modes = modes;
  keptModes.kept = 1;
}

void restoreTerminal() {
  // TCSANOW: waiting for the output to drain could hang on a stopped or
  // vanished terminal.
  if (keptModes.kept) ::tcsetattr(keptModes.fd, TCSANOW, &keptModes.modes);
}

void installBreakHandling() {
  struct sigaction action {};
  action.sa_handler = onBreak;
  sigfillset(&action.sa_mask);
  for (int signal : kBreakSignals) ::sigaction(signal, &action, nullptr);
}

DeferBreaks::DeferBreaks() {
  if (breaksDeferred.fetch_add(1) == 0 && breakPending.load()) endByBreak();
}

DeferBreaks::~DeferBreaks() {
  if (breaksDeferred.fetch_sub(1) == 1 && breakPending.load()) endByBreak();
}

}  // namespace platform
