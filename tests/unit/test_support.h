// What the tests share: a fresh temporary directory to work in, an alert
// handler that records every alert and answers as scripted, an exit hook that
// turns endProcess() into an exception the test can catch, and whole-file
// reads and writes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "platform/alert.h"
#include "platform/io/file.h"
#include "platform/process.h"
#include "tests/unit/fault_support.h"

namespace testsupport {

// True in CI (CI=true), where every tool that a test needs must be there.
inline bool inCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

// Skips the test for want of a tool, with the reason; in CI the test fails
// instead, so that a missing tool cannot pass for a green run.
#define TRELLMAP_SKIP_OUTSIDE_CI(reason)          \
  do {                                            \
    if (::testsupport::inCi()) FAIL() << reason;  \
    GTEST_SKIP() << reason;                       \
  } while (false)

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
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Overwrites stored bytes of a record in a table file: record `record`
// (from 1), starting `offset` bytes into the record (0 is the deletion
// flag). Record length and header length are read from the file's header.
inline void patchRecord(const std::string& path, int record, int offset, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char header[12];
  file.read(reinterpret_cast<char*>(header), sizeof header);
  const int headerLength = header[8] | header[9] << 8;
  const int recordLength = header[10] | header[11] << 8;
  file.seekp(headerLength + static_cast<std::int64_t>(record - 1) * recordLength + offset);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A test that runs in a directory of its own.
class ScratchDirTest : public ::testing::Test {
 protected:
  void TearDown() override { faults().reset(); }

  const std::filesystem::path& dir() const { return scratch_.path(); }
  static std::string readFile(const std::filesystem::path& path) { return testsupport::readFile(path); }
  static void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    testsupport::writeFile(path, bytes);
  }
  // The names of the files in the scratch directory, sorted.
  std::vector<std::string> filesHere() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  ScratchDir scratch_;
};

// Records every alert; answers Ignore unless told to abort.
class RecordingAlert : public platform::AlertHandler {
 public:
  platform::AlertChoice ask(const platform::RuntimeError& error) override {
    errors.push_back(error);
    return abort ? platform::AlertChoice::Abort : platform::AlertChoice::Ignore;
  }
  std::vector<int> codes() const {
    std::vector<int> out;
    for (const auto& e : errors) out.push_back(e.code);
    return out;
  }
  std::vector<platform::RuntimeError> errors;
  bool abort = false;
};

// Thrown by the test exit hook in place of ending the process.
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

}  // namespace testsupport
