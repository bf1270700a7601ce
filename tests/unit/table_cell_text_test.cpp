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
  // Eight '#' guard bytes go on each side of the field, so a write that strays past either end
  // changes a guard, and the tests that compare whole `bytes` catch it.
  explicit FieldBuffer(const std::string& text) : bytes(8, '#') {
    bytes += text;
    bytes += std::string(8, '#');
  }
  char* field() { return bytes.data() + 8; }
  std::string bytes;
};

// This is true for empty or all-blank text (the npos case) and for blanks followed only by digits.
// For example "  12" and "   " pass, while "1 2" and "-5" fail.
bool blanksThenDigits(const std::string& text) {
  std::size_t i = text.find_first_not_of(' ');
  return i == std::string::npos || text.find_first_not_of("0123456789", i) == std::string::npos;
}

// Every value from 0 to 999999 fits six characters, so the fast write must answer for each one and
// match formatFixed at 0 decimals, and the fast read must give back exactly n.
TEST(TableCellTextTest, EverySixDigitCellReadsAndWritesLikeTheGeneralCode) {
  for (int n = 0; n < 1000000; ++n) {
    // formatFixed fills exactly six bytes with no terminator, so the comparison below builds the
    // string with an explicit length of 6.
    char expected[6];
    ASSERT_TRUE(formatFixed(n, 6, 0, expected));
    FieldBuffer written(std::string(6, 'x'));
    ASSERT_TRUE(writeCellText(n, 6, written.field())) << n;
    ASSERT_EQ(written.bytes, "########" + std::string(expected, 6) + "########") << n;
    // The read starts from -1, which no n equals, so a read that answers true without storing a
    // value fails.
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
      // The fast write must answer exactly for a non-negative whole value below 10^width, with
      // width from 1 to 6. For example, 999999 in width 6 answers but 1e6 does not, NaN fails `v
      // >= 0`, -0.0 passes it, and 0.5 fails the floor test.
      const bool whole = v >= 0 && v == std::floor(v) && v < std::pow(10.0, width) && width <= 6 && width >= 1;
      EXPECT_EQ(fast, whole) << v << " in width " << width;
      // When the fast path declines, the field's 'x' bytes and both guards must be left as they
      // were.
      if (!fast) {
        EXPECT_EQ(written.bytes, before);
        continue;
      }
      std::string expected(width, ' ');
      ASSERT_TRUE(formatFixed(v, width, 0, expected.data()));
      EXPECT_EQ(written.bytes.substr(8, width), expected) << v;
      // The bytes from the end of the field onward must be exactly the trailing guard.
      EXPECT_EQ(written.bytes.substr(8 + width), std::string(8, '#'));
    }
  }
}

TEST(TableCellTextTest, ReadAgreesWithTheFieldReadOnAnyText) {
  std::mt19937 random(7);
  // Besides digits and blanks, the alphabet mixes signs, a point, exponent letters, a tab, a
  // control byte, a high byte and a NUL.
  const std::string alphabet = std::string(" 0123456789 9-.+eE\t\x01") + '\x80' + "a" + '\0';
  for (int round = 0; round < 300000; ++round) {
    const int width = 1 + static_cast<int>(random() % 9);
    std::string text;
    // About half the rounds build text that the fast read must accept whenever the width allows.
    const bool plain = random() % 2 == 0;  // blanks, then digits
    // The blank count ranges from 0 to width, so all-blank text is generated too.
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
    // Widths reach 9 here, so the read only has to answer within kCellTextMaxWidth. Past that it
    // may decline.
    if (width <= kCellTextMaxWidth && blanksThenDigits(text)) {
      EXPECT_TRUE(fast) << "'" << text << "'";
    }
    // Any text the fast read accepts must be blanks then digits and must read the same as
    // parseFieldNumber.
    if (fast) {
      ASSERT_TRUE(blanksThenDigits(text)) << "'" << text << "'";
      EXPECT_EQ(value, parseFieldNumber(text.data(), width)) << "'" << text << "'";
    }
  }
}


// The canonical-text tests let a copy keep a field's stored bytes: they may
// answer true only where writing the value that the text reads as gives
// the text itself, and should answer true for what a field write leaves.
TEST(TableCellTextTest, CanonicalTextIsWhatWritingItsValueGives) {
  std::mt19937 random(5);
  auto pick = [&](const std::string& from) { return from[random() % from.size()]; };
  int canonical = 0;
  for (int round = 0; round < 300000; ++round) {
    // Decimals run from 0 to min(width, 8) - 1, so a width-1 field always gets 0 decimals.
    const int width = 1 + static_cast<int>(random() % 20);
    const int decimals = static_cast<int>(random() % std::min(width, 8));
    std::string text;
    if (random() % 2 == 0) {  // anything
      for (int i = 0; i < width; ++i) text += pick(" 0123456789-.+e\t");
    } else {  // blanks, a sign, digits, a point, digits
      const int blanks = static_cast<int>(random() % (width + 1));
      text.assign(blanks, ' ');
      if (random() % 3 == 0) text += '-';
      while (static_cast<int>(text.size()) < width) text += random() % 9 == 0 ? '.' : pick("0123456789");
      // A '-' added after `blanks == width` blanks makes the text one character too long, so this
      // cuts it back to the field width.
      text.resize(width);
    }
    FieldBuffer buffer(text);
    const bool cell = isCanonicalCellText(buffer.field(), width);
    const bool number = isCanonicalNumberText(buffer.field(), width, decimals);
    if (cell) {
      EXPECT_TRUE(isCanonicalNumberText(buffer.field(), width, 0)) << "'" << text << "'";
    }
    // The field check must answer as the number check does, and at 0 decimals it also answers true
    // for cell text.
    EXPECT_EQ(isCanonicalNumberField(buffer.field(), width, decimals), number || (decimals == 0 && cell));
    if (!number) continue;
    ++canonical;
    std::string rewritten(width, '#');
    // Only a true answer is held to the rule: reading the text and formatting that value again at
    // the same width and decimals must give the text back. The buffer must also be untouched.
    ASSERT_TRUE(formatFixed(parseFieldNumber(text.data(), width), width, decimals, rewritten.data()));
    EXPECT_EQ(rewritten, text) << decimals << " decimals";
    EXPECT_EQ(buffer.bytes, "########" + text + "########");
  }
  // This requires at least 10000 canonical texts, so the round trip above is tested on real cases
  // and not skipped by `continue`.
  EXPECT_GT(canonical, 10000);
  for (int round = 0; round < 100000; ++round) {
    const int width = 1 + static_cast<int>(random() % 20);
    const int decimals = static_cast<int>(random() % std::min(width, 8));
    // Values are whole numbers in -1000000..1000000, divided by 10^0 through 10^8.
    const double value = (static_cast<double>(random() % 2000001) - 1000000) / std::pow(10.0, random() % 9);
    std::string text(width, ' ');
    // When the value does not fit, formatFixed declines and there is no text to check.
    if (!formatFixed(value, width, decimals, text.data())) continue;
    FieldBuffer buffer(text);
    EXPECT_TRUE(isCanonicalNumberField(buffer.field(), width, decimals)) << "'" << text << "'";
  }
}

}  // namespace
}  // namespace platform
