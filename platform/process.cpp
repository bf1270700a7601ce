#include "platform/process.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <iterator>
#include <string>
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

// Plain data only: the break handlers read these.
char processName[32] = "";
char endReason[160] = "";
struct KeptModes {
  volatile sig_atomic_t kept = 0;
  int fd = -1;
  termios modes{};
};
KeptModes keptModes;

// The files every end removes (removeAtEveryEnd), absolute paths. A place
// is free (0), taken for a file about to be made (1), or holds a file (2);
// the break handlers read a path only once its place holds one.
struct EndRemoval {
  std::atomic<int> state{0};
  char path[4096] = "";
};
EndRemoval endRemovals[4];
static_assert(std::atomic<int>::is_always_lock_free);

// With async-signal-safe calls only. The places come free: a process that
// goes on after an end (a test's) may make such files again.
void removeRunFiles() {
  for (EndRemoval& removal : endRemovals) {
    int holding = 2;
    if (removal.state.compare_exchange_strong(holding, 1)) {
      ::unlink(removal.path);
      removal.state.store(0);
    }
  }
}

// A break that arrives while breaks are deferred waits here (its signal
// number). Flags rather than a signal mask, since a signal may be handled by
// any thread (the screen has one of its own).
std::atomic<int> breaksDeferred{0};
std::atomic<int> breakPending{0};
static_assert(std::atomic<int>::is_always_lock_free,
              "the break handler may only touch lock-free atomics");

// Copies text into a fixed buffer, cut to fit and NUL-ended.
template <std::size_t N>
void keep(char (&buffer)[N], std::string_view text) {
  std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  for (std::size_t i = 0; i < n; ++i) buffer[i] = text[i];
  buffer[n] = '\0';
}

void writeAll(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  while (n > 0) {
    ssize_t written = ::write(STDERR_FILENO, text, n);
    if (written <= 0) return;  // a closed terminal: nobody to tell
    text += written;
    n -= static_cast<std::size_t>(written);
  }
}

// "<name>: <why>; exit status <status>" on a line of its own, with
// async-signal-safe calls only. The screen leaves the cursor anywhere on its
// last row, hence the line ending first.
void tellEnd(const char* why, int status) {
  if (processName[0] == '\0' || why[0] == '\0') return;
  const char digits[2] = {static_cast<char>('0' + status % 10), '\0'};
  writeAll("\n");
  writeAll(processName);
  writeAll(": ");
  writeAll(why);
  writeAll("; exit status ");
  writeAll(digits);
  writeAll("\n");
}

const char* breakReason(int signal) {
  switch (signal) {
    case SIGINT: return "stopped by SIGINT";
    case SIGQUIT: return "stopped by Ctrl-\\ (SIGQUIT)";
    case SIGTERM: return "stopped by SIGTERM";
    case SIGHUP: return "the terminal was closed (SIGHUP)";
    case SIGXCPU: return "stopped by the CPU time limit (SIGXCPU)";
    default: return "stopped by a signal";
  }
}

[[noreturn]] void endByBreak(int signal) {
  removeRunFiles();
  restoreTerminal();
  tellEnd(breakReason(signal), 3);
  _exit(3);
}

// The break is noted before the deferral is looked at: a handler on another
// thread that finds no deferral ends the process while the main thread may
// be entering one, and the main thread, finding the note on entering, ends
// it too rather than make a file the end would leave half made.
void onBreak(int signal) {
  breakPending.store(signal);
  if (breaksDeferred.load() > 0) return;
  endByBreak(signal);
}

constexpr int kBreakSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGXCPU};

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

void setProcessName(std::string_view name) { keep(processName, name); }

void setEndReason(std::string_view why) { keep(endReason, why); }

void setExitHook(ExitHook hook) { exitHook() = std::move(hook); }

void setScreenLeave(std::function<void()> leave) { screenLeave() = std::move(leave); }

void endProcess(int status) {
  removeRunFiles();
  if (exitHook()) exitHook()(status);
  if (screenLeave()) screenLeave()();
  tellEnd(endReason, status);
  _exit(status);
}

void endByFailure(const char* what, bool leaveScreen) {
  removeRunFiles();
  // A failure while ending (in the screen's leave) comes back here through
  // std::terminate: the second time only the terminal is given back.
  if (!endingByFailure.exchange(true) && leaveScreen && screenLeave()) {
    try {
      screenLeave()();
    } catch (...) {
    }
  }
  restoreTerminal();
  const std::string why = std::string("stopped by an internal failure: ") + what;
  tellEnd(why.c_str(), 2);
  _exit(2);
}

void endFailuresCleanly() {
  std::set_terminate([] { endByFailure(currentFailure(), /*leaveScreen=*/false); });
}

int reserveEndRemoval(std::string_view path) {
  std::string absolute(path);
  if (absolute.empty()) return -1;
  if (absolute[0] != '/') {
    char cwd[sizeof EndRemoval::path];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return -1;
    absolute = std::string(cwd) + "/" + absolute;
  }
  if (absolute.size() >= sizeof EndRemoval::path) return -1;
  for (int place = 0; place < static_cast<int>(std::size(endRemovals)); ++place) {
    EndRemoval& removal = endRemovals[place];
    int free = 0;
    if (!removal.state.compare_exchange_strong(free, 1)) continue;
    keep(removal.path, absolute);
    return place;
  }
  return -1;
}

void removeAtEveryEnd(int place) {
  if (place >= 0 && place < static_cast<int>(std::size(endRemovals)))
    endRemovals[place].state.store(2);
}

void keepAtEnd(int place) {
  if (place >= 0 && place < static_cast<int>(std::size(endRemovals)))
    endRemovals[place].state.store(0);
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

void ignoreFileSizeSignal() { ::signal(SIGXFSZ, SIG_IGN); }

DeferBreaks::DeferBreaks() {
  if (breaksDeferred.fetch_add(1) == 0 && breakPending.load() != 0) endByBreak(breakPending.load());
}

DeferBreaks::~DeferBreaks() {
  if (breaksDeferred.fetch_sub(1) == 1 && breakPending.load() != 0) endByBreak(breakPending.load());
}

}  // namespace platform
