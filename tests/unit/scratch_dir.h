// Test helpers for code that ends the process or works on files: a fresh
// temporary directory to work in, and an exit hook that turns endProcess()
// into an exception the test can catch.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/process.h"

namespace testing_support {

// Makes a fresh temporary directory the current one; goes back and removes
// it at the end of the scope.
class ScratchDir {
 public:
  ScratchDir() : previous_(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "trellmap-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Thrown by the exit hook in place of ending the process.
struct ProcessEnded {
  int status;
};

// While it lives, endProcess(status) throws ProcessEnded{status}.
class CatchProcessEnd {
 public:
  CatchProcessEnd() {
    platform::setExitHook([](int status) { throw ProcessEnded{status}; });
  }
  ~CatchProcessEnd() { platform::setExitHook(nullptr); }
  CatchProcessEnd(const CatchProcessEnd&) = delete;
  CatchProcessEnd& operator=(const CatchProcessEnd&) = delete;
};

// The status with which `action` ended the process; -1 when it returned.
template <typename Action>
int endStatusOf(Action&& action) {
  CatchProcessEnd hook;
  try {
    action();
  } catch (const ProcessEnded& end) {
    return end.status;
  }
  return -1;
}

}  // namespace testing_support
