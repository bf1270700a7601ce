// What the benchmarks share: a scratch directory of their own and the work
// in it, the time since a start, sizes taken from the environment, the peak
// resident memory and an alert handler that counts the alerts.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/alert.h"

namespace bench {

// A whole number from the environment variable `name`; `fallback` when it
// is not set or not above 0.
template <typename Number>
Number fromEnvironment(const char* name, Number fallback) {
  const char* text = std::getenv(name);
  const long long value = text ? std::atoll(text) : 0;
  return value > 0 ? static_cast<Number>(value) : fallback;
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The peak resident memory of this process so far, in MiB.
inline double peakMegabytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A new directory of its own under $TMPDIR (else /tmp), named after `stem`;
// removed with all it holds when this goes. A benchmark that cannot have
// one ends at once.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror(("cannot make " + pattern).c_str());
      std::exit(1);
    }
    path_ = std::filesystem::absolute(pattern);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes `dir` the current directory until this goes.
class WorkIn {
 public:
  explicit WorkIn(const std::filesystem::path& dir) : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkIn() { std::filesystem::current_path(previous_); }
  WorkIn(const WorkIn&) = delete;
  WorkIn& operator=(const WorkIn&) = delete;

 private:
  std::filesystem::path previous_;
};

// The build tree this benchmark lies in (build/<flavour>), where the
// program and the map generator are found.
inline std::filesystem::path buildTree() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

// Ignores every alert, counting it and naming it on standard error: an alert
// means the run met something the map should not hold.
class CountingAlert : public platform::AlertHandler {
 public:
  platform::AlertChoice ask(const platform::RuntimeError& error) override {
    ++count;
    std::fprintf(stderr, "alert %d: %s\n", error.code, error.description.c_str());
    return platform::AlertChoice::Ignore;
  }
  int count = 0;
};

}  // namespace bench
