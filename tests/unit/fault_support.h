// The fault wrapper of the tests and fuzz targets: put in place of the real
// file system the first time a test asks for it, and kept until the process
// ends. A test arms it to fail the k-th operation (of all, or of one kind)
// and reads its counts; nothing else changes for the code under test.
#pragma once

#include <filesystem>
#include <string>

#include "platform/io/fault_file_system.h"

namespace testsupport {

inline platform::io::FaultFileSystem& faults() {
  static platform::io::FaultFileSystem wrapper(platform::io::systemFileSystem());
  static platform::io::UseFileSystem inPlace(wrapper);
  return wrapper;
}

// The name, without its folder, of the file or folder that the armed fault
// met ("" until one was failed).
inline std::string failedFile() {
  const auto failure = faults().failure();
  return failure ? std::filesystem::path(failure->path).filename().string() : std::string();
}

}  // namespace testsupport
