// Shared pieces of the table tests: a scratch directory of one's own, an
// alert handler that records every error and answers as scripted, and the
// bytes of table files built independently of the code under test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/alert.h"
#include "platform/table.h"
#include "tests/unit/test_support.h"

namespace platform::testing {

using testsupport::ProcessEnded;
using testsupport::RecordingAlert;
using testsupport::ScratchDir;

// A Tables with a recording alert in a scratch directory.
struct TableFixture : ::testing::Test {
  TableFixture() {
    alert.setHandler(&handler);
    setExitHook([](int status) { throw ProcessEnded{status}; });
  }
  ~TableFixture() override { setExitHook(nullptr); }
  ScratchDir dir;
  RecordingAlert handler;
  ErrorAlert alert;
  Tables tables{alert};
};

inline std::string readBytes(const std::string& name) { return testsupport::readFile(name); }
inline void writeBytes(const std::string& name, const std::string& bytes) {
  testsupport::writeFile(name, bytes);
}

// The little-endian number of `width` bytes at `at` of a file's bytes.
inline std::uint32_t headerNumber(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// A field as the expected bytes describe it.
struct ExpectedField {
  std::string name;
  char type;
  int width;
  int decimals;
};

inline void putLE(std::string& bytes, std::size_t at, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The whole file of a table: header with today's date, descriptors, 0x0D,
// the records as given (each already record-length long).
inline std::string expectedTable(const std::vector<ExpectedField>& fields,
                                 const std::vector<std::string>& records,
                                 std::uint8_t changeCounter, std::uint8_t version = 0x03) {
  std::string bytes(32 + 32 * fields.size() + 1, '\0');
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  bytes[0] = static_cast<char>(version);
  bytes[1] = static_cast<char>(local.tm_year % 256);
  bytes[2] = static_cast<char>(local.tm_mon + 1);
  bytes[3] = static_cast<char>(local.tm_mday);
  putLE(bytes, 4, static_cast<std::uint32_t>(records.size()), 4);
  putLE(bytes, 8, static_cast<std::uint32_t>(bytes.size()), 2);
  int recordLength = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::size_t d = 32 + 32 * i;
    bytes.replace(d, fields[i].name.size(), fields[i].name);
    bytes[d + 11] = fields[i].type;
    bytes[d + 16] = static_cast<char>(fields[i].width % 256);
    bytes[d + 17] = static_cast<char>(fields[i].type == 'C' ? fields[i].width / 256 : fields[i].decimals);
    recordLength += fields[i].width;
  }
  putLE(bytes, 10, static_cast<std::uint32_t>(recordLength), 2);
  bytes[31] = static_cast<char>(changeCounter);
  bytes.back() = '\x0D';
  for (const auto& r : records) bytes += r;
  return bytes;
}

// The fields of a structure table as its descriptors hold them.
inline const std::vector<ExpectedField> kStructureTableFields = {
    {"FIELD_NAME", 'C', 10, 0}, {"FIELD_TYPE", 'C', 1, 0}, {"FIELD_LEN", 'N', 3, 0}, {"FIELD_DEC", 'N', 4, 0}};

}  // namespace platform::testing
