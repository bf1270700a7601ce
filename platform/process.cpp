#include "platform/process.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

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

void onBreak(int) {
  restoreTerminal();
  _exit(3);
}

constexpr int kBreakSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

}  // namespace

void setExitHook(ExitHook hook) { exitHook() = std::move(hook); }

void setScreenLeave(std::function<void()> leave) { screenLeave() = std::move(leave); }

void endProcess(int status) {
  if (exitHook()) exitHook()(status);
  if (screenLeave()) screenLeave()();
  _exit(status);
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
  sigset_t breaks;
  sigemptyset(&breaks);
  for (int signal : kBreakSignals) sigaddset(&breaks, signal);
  ::sigprocmask(SIG_BLOCK, &breaks, &saved_);
}

DeferBreaks::~DeferBreaks() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }

}  // namespace platform
