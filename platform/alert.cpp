#include "platform/alert.h"

#include <unistd.h>

#include <utility>

namespace platform {

namespace {
ExitHook& exitHook() {
  static ExitHook hook;
  return hook;
}
}  // namespace

void setExitHook(ExitHook hook) { exitHook() = std::move(hook); }

void endProcess(int status) {
  if (exitHook()) exitHook()(status);
  _exit(status);
}

void ErrorAlert::raise(int code, std::string description, bool warning) {
  RuntimeError error{code, std::move(description), where_, warning};
  AlertChoice choice = handler_ ? handler_->ask(error) : AlertChoice::Abort;
  if (choice == AlertChoice::Abort) endProcess(2);
}

}  // namespace platform
