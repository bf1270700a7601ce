/*
 * Checks the number formatting and reading in platform/numbers.h. It covers formatFixed's field
 * text and its overflow result, and str with its own width and with given width and decimals. It
 * also covers val's read of a leading number, the decimals that add, multiply and divide produce,
 * and parseFieldNumber on field text. The randomised test compares formatFixed with snprintf
 * applied to roundHalfAway's result, across many magnitudes and 0 to 18 decimals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/numbers.h"

namespace platform {
namespace {

struct FieldCase {
  double value;
  int width;
  int decimals;
  const char* text;  // nullptr: does not fit
};

TEST(NumbersTest, FieldTextRoundsHalvesAwayFromZero) {
  // 2.5 and -2.5 round away from zero to 3 and -3. 999999.5 rounds to 1000000, seven digits, which
  // does not fit width 6, so formatFixed returns false. -0.0000001 at 6 decimals rounds to zero
  // and prints without a sign.
  const FieldCase cases[] = {
      {3, 6, 0, "     3"},           {2.5, 6, 0, "     3"},
      {-2.5, 6, 0, "    -3"},         {0.1234565, 10, 6, "  0.123457"},
      {-0.0000001, 10, 6, "  0.000000"}, {999999.4, 6, 0, "999999"},
      {999999.5, 6, 0, nullptr},      {0, 6, 0, "     0"},
      {100000, 6, 0, "100000"},       {1, 10, 6, "  1.000000"},
  };
  for (const auto& c : cases) {
    // Prefilled with '#', so any position formatFixed leaves unwritten shows in the comparison.
    std::string out(c.width, '#');
    bool fits = formatFixed(c.value, c.width, c.decimals, out.data());
    if (c.text) {
      EXPECT_TRUE(fits) << c.value;
      EXPECT_EQ(out, c.text) << c.value;
    } else {
      EXPECT_FALSE(fits) << c.value;
    }
  }
}

// The field text is printf's fixed-point text of the value rounded halves
// away from zero, whatever the size of the value and the decimals.
TEST(NumbersTest, FieldTextIsPrintfOfTheRoundedValue) {
  // A fixed seed of 7 gives the same values on every run.
  std::mt19937_64 random(7);
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 2.5, 0.0000005, -0.0000005, 0.1234565,
                                1e14, 999999999999999.0, 1e15, 1e16, 123456.7890125, 1e-20};
  for (int i = 0; i < 20000; ++i) {
    const double mantissa = std::uniform_real_distribution<double>(-1, 1)(random);
    // Exponents run from -18 to 17, so mantissas in [-1, 1) cover magnitudes from about 1e-19 to
    // 1e17.
    const int exponent = static_cast<int>(random() % 36) - 18;
    values.push_back(mantissa * std::pow(10.0, exponent));
    // Halves and near-halves of the last decimal.
    const int decimals = static_cast<int>(random() % 10);
    // An integer below 2000000 plus 0.5, divided by 10 to the power of decimals, puts a half, or
    // the nearest double to it, just past the last kept decimal; for example, 123.5 over 100 gives
    // 1.235.
    values.push_back((static_cast<double>(random() % 2000000) + 0.5) / std::pow(10.0, decimals));
  }
  for (const double v : values) {
    for (int decimals = 0; decimals <= 18; ++decimals) {
      char expected[512];
      std::snprintf(expected, sizeof expected, "%40.*f", decimals, roundHalfAway(v, decimals));
      std::string out(40, '#');
      const bool fits = formatFixed(v, 40, decimals, out.data());
      // A %40.*f text is padded to 40 characters and only grows longer when the digits need more
      // room, so a length of exactly 40 means the value fits the field.
      const bool expectedFits = std::string(expected).size() == 40;
      ASSERT_EQ(fits, expectedFits) << v << " " << decimals;
      if (fits) {
        ASSERT_EQ(out, expected) << v << " with " << decimals << " decimals";
      }
    }
  }
}

TEST(NumbersTest, StrUsesOwnWidthThenLtrim) {
  // With a third initializer of 0, str picks its own width; with 6, 12 fills six columns and
  // 1234567 overflows to six stars.
  EXPECT_EQ(ltrim(str(Number{128, 0, 0})), "128");
  EXPECT_EQ(ltrim(str(Number{1.3862943611, 6, 0})), "1.386294");
  // The extra arguments 6 and 3 set the width and decimals, so 0.70711 prints as 0.707.
  EXPECT_EQ(ltrim(str(Number{0.70711, 6, 0}, 6, 3)), "0.707");
  EXPECT_EQ(ltrim(str(Number{0, 0, 0}, 6, 3)), "0.000");
  EXPECT_EQ(str(Number{12, 0, 6}), "    12");
  EXPECT_EQ(str(Number{1234567, 0, 6}), "******");
}

// Whole numbers are read without strtod up to 15 digits; the value is the
// one strtod gives, at every length and sign.
TEST(NumbersTest, ValOfWholeNumbersIsStrtodsValue) {
  // Covers 15 digits and 16 or more, leading zeros, a trailing point, and negative zeros whose
  // sign bit must survive.
  const char* const texts[] = {"0",  "-0", "+7", "123456789012345", "999999999999999",
                               "1234567890123456", "-123456789012345", "98765432109876543210",
                               "000000000000000000042", "12.", "  -00"};
  for (const char* text : texts) {
    const double expected = std::strtod(text, nullptr);
    const Number n = val(text);
    EXPECT_EQ(n.value, expected) << text;
    // signbit separates -0 from 0, which EXPECT_EQ on doubles does not.
    EXPECT_EQ(std::signbit(n.value), std::signbit(expected)) << text;
  }
}

TEST(NumbersTest, ValReadsTheLeadingNumber) {
  EXPECT_EQ(val("0007").value, 7);
  EXPECT_EQ(val("12.5").value, 12.5);
  // The decimals count the digits after the point, one here.
  EXPECT_EQ(val("12.5").decimals, 1);
  EXPECT_EQ(val("").value, 0);
  EXPECT_EQ(val("A12").value, 0);
  EXPECT_EQ(val("-3").value, -3);
  EXPECT_EQ(val("  42xyz").value, 42);
  // Unlike a field read, val takes no exponent and skips no tab.
  EXPECT_EQ(val("1e3").value, 1);
  EXPECT_EQ(val("\t7").value, 0);
}

TEST(NumbersTest, DecimalsFollowTheArithmeticRules) {
  Number a{1, 2, 0}, b{2, 3, 0};
  EXPECT_EQ(add(a, b).decimals, 3);
  // Multiplication adds the decimals, 2 + 3 = 5, while addition takes the larger of the two, 3.
  EXPECT_EQ(multiply(a, b).decimals, 5);
  EXPECT_EQ(divide(a, b, 6).decimals, 6);
  // Dividing by zero gives 0 with 0 decimals, not an infinity with the requested 6 decimals.
  Number zero = divide(a, Number{0, 0, 0}, 6);
  EXPECT_EQ(zero.value, 0);
  EXPECT_EQ(zero.decimals, 0);
}

TEST(NumbersTest, FieldTextParsesLikeVal) {
  EXPECT_EQ(parseFieldNumber("     3", 6), 3);
  EXPECT_EQ(parseFieldNumber("      ", 6), 0);
  EXPECT_EQ(parseFieldNumber("    -3", 6), -3);
  EXPECT_EQ(parseFieldNumber("  0.123457", 10), 0.123457);
  // A lone minus sign reads as 0, like an all-blank field.
  EXPECT_EQ(parseFieldNumber("     -", 6), 0);
}

}  // namespace
}  // namespace platform
