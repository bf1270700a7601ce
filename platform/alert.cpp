#include "platform/alert.h"

#include <utility>

namespace platform {

void ErrorAlert::raise(int code, std::string description) {
  RuntimeError error{code, std::move(description), where_, false};
  AlertChoice choice = handler_ ? handler_->ask(error) : AlertChoice::Abort;
  if (choice == AlertChoice::Abort) endProcess(2);
}

}  // namespace platform
