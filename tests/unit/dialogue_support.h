// What the console and memory-file tests share: an alert handler that records
// every alert and answers Ignore, a fresh working directory per test, and
// files written from bytes.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/alert.h"

namespace dialogue_support {

class RecordingAlert : public platform::AlertHandler {
 public:
  platform::AlertChoice ask(const platform::RuntimeError& error) override {
    errors.push_back(error);
    return platform::AlertChoice::Ignore;
  }
  std::vector<int> codes() const {
    std::vector<int> out;
    for (const auto& e : errors) out.push_back(e.code);
    return out;
  }
  std::vector<platform::RuntimeError> errors;
};

// Runs the test in a temporary directory of its own.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char saved[PATH_MAX];
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    saved_ = saved;
    char pattern[] = "/tmp/trellmap-dialogue-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(::chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(::chdir(saved_.c_str()), 0);
    std::string command = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

 private:
  std::string saved_;
  std::string dir_;
};

inline void writeFile(const std::string& name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace dialogue_support
