// The fast cell text paths must give exactly what formatFixed and
// parseFieldNumber give wherever they answer, and answer for every whole
// number cell.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "platform/cell_text.h"
#include "platform/numbers.h"

namespace platform {
namespace {

// A field inside a buffer with other bytes around it, as in a record.
struct FieldBuffer {
  explicit FieldBuffer(const std::string& text) : bytes(8, '#') {
    bytes += text;
    bytes += std::string(8, '#');
  }
  char* field() { return bytes.data() + 8; }
  std::string bytes;
};

bool blanksThenDigits(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  return i == std::string::npos || text.find_first_not_of("0123456789", i) == std::string::npos;
}

TEST(TableCellTextTest, EverySixDigitCellReadsAndWritesLikeTheGeneralCode) {
  for (int n = 0; n < 1000000; ++n) {
    char expected[6];
    ASSERT_TRUE(formatFixed(n, 6, 0, expected));
    FieldBuffer written(std::string(6, 'x'));
    ASSERT_TRUE(writeCellText(n, 6, written.field())) << n;
    ASSERT_EQ(written.bytes, "########" + std::string(expected, 6) + "########") << n;
    double value = -1;
    ASSERT_TRUE(readCellText(written.field(), 6, value)) << n;
    ASSERT_EQ(value, n);
  }
}

TEST(TableCellTextTest, WriteAnswersOnlyForWholeNumbersThatFit) {
  const double values[] = {0.0, -0.0, 1, 9, 10, 99, 999, 1000, 99999, 100000, 999999, 1e6, -1, 0.5, 2.5,
                           1e300, -1e300, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity(), 4294967296.0, 123.0000001};
  for (int width = 0; width <= 9; ++width) {
    for (double v : values) {
      FieldBuffer written(std::string(std::max(width, 0), 'x'));
      const std::string before = written.bytes;
      const bool fast = writeCellText(v, width, written.field());
      const bool whole = v >= 0 && v == std::floor(v) && v < std::pow(10.0, width) && width <= 6 && width >= 1;
      EXPECT_EQ(fast, whole) << v << " in width " << width;
      if (!fast) {
        EXPECT_EQ(written.bytes, before);
        continue;
      }
      std::string expected(width, ' ');
      ASSERT_TRUE(formatFixed(v, width, 0, expected.data()));
      EXPECT_EQ(written.bytes.substr(8, width), expected) << v;
      EXPECT_EQ(written.bytes.substr(8 + width), std::string(8, '#'));
    }
  }
}

TEST(TableCellTextTest, ReadAgreesWithTheFieldReadOnAnyText) {
  std::mt19937 random(7);
  const std::string alphabet = std::string(" 0123456789 9-.+eE\t\x01") + '\x80' + "a" + '\0';
  for (int round = 0; round < 300000; ++round) {
    const int width = 1 + static_cast<int>(random() % 9);
    std::string text;
    const bool plain = random() % 2 == 0;  // blanks, then digits
    const int blanks = static_cast<int>(random() % (width + 1));
    for (int i = 0; i < width; ++i) {
      if (plain)
        text += i < blanks ? ' ' : static_cast<char>('0' + random() % 10);
      else
        text += alphabet[random() % alphabet.size()];
    }
    FieldBuffer buffer(text);
    double value = -1;
    const bool fast = readCellText(buffer.field(), width, value);
    if (width <= kCellTextMaxWidth && blanksThenDigits(text)) {
      EXPECT_TRUE(fast) << "'" << text << "'";
    }
    if (fast) {
      ASSERT_TRUE(blanksThenDigits(text)) << "'" << text << "'";
      EXPECT_EQ(value, parseFieldNumber(text.data(), width)) << "'" << text << "'";
    }
  }
}

}  // namespace
}  // namespace platform
