// Numbers as the runtime keeps them: a double that carries its count of
// decimals (and, for values read from a field, the field's width). The counts
// govern only the text form; the value always keeps its full precision.
#pragma once

#include <string>
#include <string_view>

namespace platform {

struct Number {
  double value = 0.0;
  int decimals = 0;
  int width = 0;  // 0: no width of its own (a computed value)
};

// Arithmetic with the runtime's decimals rules: a sum or difference takes the
// larger count of its operands, a product the sum of both counts, and a
// quotient, square root, logarithm or power the decimals setting in force.
// A division by zero gives 0 with 0 decimals; the logarithm of a value <= 0
// and the square root of a negative value give 0.
Number add(Number a, Number b);
Number subtract(Number a, Number b);
Number multiply(Number a, Number b);
Number divide(Number a, Number b, int decimalsSetting);
Number squareRoot(Number a, int decimalsSetting);
Number naturalLog(Number a, int decimalsSetting);
Number power(Number a, Number b, int decimalsSetting);

// Rounds to `decimals` places with halves away from zero, the way the field
// write does: the fraction of |v * 10^d| moves the value up when it is above
// 0.4999999999999999. A result of zero has no sign.
double roundHalfAway(double v, int decimals);

// Writes v rounded to `decimals` in fixed-point notation, right-aligned in
// exactly `width` characters, into out[0..width). Returns false, and leaves
// out untouched, when the text needs more than `width` characters.
bool formatFixed(double v, int width, int decimals, char* out);

// str(n): the value's own width and decimals; a value without a width gets
// 10 places for its integer part (plus a point and its decimals).
// A value too wide for the width comes out as that many asterisks.
std::string str(Number n);
// str(n, width, decimals).
std::string str(Number n, int width, int decimals);

// val(text): leading blanks skipped, an optional sign, digits, an optional
// point and digits; reading stops at the first other character (a tab, an
// exponent's "e"). A text without digits gives 0. The decimals of the result
// are the digits written after the point.
Number val(std::string_view text);

// Parses a numeric field's text the way a field read does (same rules as val),
// fast path for the common whole-number cell.
double parseFieldNumber(const char* text, int width);

std::string trim(std::string_view text);   // trailing blanks removed
std::string_view trimView(std::string_view text);  // the same, without a copy
std::string ltrim(std::string_view text);  // leading blanks removed
std::string alltrim(std::string_view text);
std::string lower(std::string_view text);
std::string upper(std::string_view text);

// The runtime's `=` on texts with exact comparison off: true when `left`
// begins with `right` (an empty right side is always equal).
bool beginsWith(std::string_view left, std::string_view right);

}  // namespace platform
