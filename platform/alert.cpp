/*
 * Turns a failure into an alert through the installed handler; having no handler counts as Abort,
 * which ends the process with status 2.
 */
#include "platform/alert.h"

#include <utility>

namespace platform {

void ErrorAlert::raise(int code, std::string description, bool warning) {
  RuntimeError error{code, std::move(description), where_, warning};
  AlertChoice choice = handler_ ? handler_->ask(error) : AlertChoice::Abort;
  if (choice == AlertChoice::Abort) endProcess(2);
}

}  // namespace platform
