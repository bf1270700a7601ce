#include "platform/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                                   1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13,
                                   1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20};

double powerOfTen(int n) {
  if (n >= 0 && n <= 20) return kPowersOfTen[n];
  return std::pow(10.0, n);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// "00" "01" ... "99": two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The scan shared by val() and the field read: leading blanks, a sign,
// digits, a point and digits. The field read also skips leading tabs and
// reads an exponent; val() does neither ("1e3" gives 1). Stops at
// the first other byte.
struct Scanned {
  double value = 0.0;
  int decimals = 0;
};

enum class Scan { Val, FieldText };

Scanned scanNumber(const char* p, const char* end, Scan scan) {
  Scanned out;
  while (p < end && (*p == ' ' || (scan == Scan::FieldText && *p == '\t'))) ++p;
  const char* start = p;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  bool digits = false;
  while (p < end && isDigit(*p)) {
    ++p;
    digits = true;
  }
  if (p < end && *p == '.') {
    ++p;
    while (p < end && isDigit(*p)) {
      ++p;
      ++out.decimals;
      digits = true;
    }
  }
  if (!digits) {
    out.decimals = 0;
    return out;
  }
  const char* mantissaEnd = p;
  // A whole number of up to 15 digits is exact as a double: no need of
  // strtod, which gives the same value.
  constexpr long kExactDigits = 15;
  const char* const digitsStart = start + (*start == '+' || *start == '-' ? 1 : 0);
  const bool exponent = scan == Scan::FieldText && p < end && (*p == 'e' || *p == 'E');
  if (!exponent && out.decimals == 0 && p[-1] != '.' && p - digitsStart <= kExactDigits) {
    std::int64_t whole = 0;
    for (const char* d = digitsStart; d < p; ++d) whole = whole * 10 + (*d - '0');
    out.value = *start == '-' ? -static_cast<double>(whole) : static_cast<double>(whole);
    return out;
  }
  if (scan == Scan::FieldText && p < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q < end && (*q == '+' || *q == '-')) ++q;
    if (q < end && isDigit(*q)) {
      while (q < end && isDigit(*q)) ++q;
      mantissaEnd = q;
    }
  }
  // strtod needs a terminated copy; numbers are short.
  char buffer[128];
  std::size_t length = std::min<std::size_t>(mantissaEnd - start, sizeof buffer - 1);
  std::memcpy(buffer, start, length);
  buffer[length] = '\0';
  out.value = std::strtod(buffer, nullptr);
  return out;
}

std::string asterisks(int width) { return std::string(std::max(width, 0), '*'); }

}  // namespace

Number add(Number a, Number b) {
  return {a.value + b.value, std::max(a.decimals, b.decimals), 0};
}

Number subtract(Number a, Number b) {
  return {a.value - b.value, std::max(a.decimals, b.decimals), 0};
}

Number multiply(Number a, Number b) {
  return {a.value * b.value, a.decimals + b.decimals, 0};
}

Number divide(Number a, Number b, int decimalsSetting) {
  if (b.value == 0.0) return {0.0, 0, 0};
  return {a.value / b.value, decimalsSetting, 0};
}

Number squareRoot(Number a, int decimalsSetting) {
  if (a.value < 0.0) return {0.0, decimalsSetting, 0};
  return {std::sqrt(a.value), decimalsSetting, 0};
}

Number naturalLog(Number a, int decimalsSetting) {
  if (a.value <= 0.0) return {0.0, decimalsSetting, 0};
  return {std::log(a.value), decimalsSetting, 0};
}

Number power(Number a, Number b, int decimalsSetting) {
  return {std::pow(a.value, b.value), decimalsSetting, 0};
}

double roundHalfAway(double v, int decimals) {
  if (!std::isfinite(v)) return v;
  double scale = powerOfTen(decimals);
  double e = std::fabs(v * scale);
  double whole = std::floor(e);
  if (e - whole > 0.4999999999999999) whole += 1.0;
  double rounded = whole / scale;
  if (rounded == 0.0) return 0.0;
  return v < 0 ? -rounded : rounded;
}

bool formatFixed(double v, int width, int decimals, char* out) {
  if (width <= 0) return false;
  // Fast path: the value rounded as roundHalfAway rounds it, taken as the
  // whole number of its last decimals. While that number stays below 1e15
  // the double divided back is closer to it than half a last decimal, so
  // the digits are those that printf gives.
  if (std::isfinite(v) && decimals >= 0 && decimals <= 15) {
    const double e = std::fabs(v * kPowersOfTen[decimals]);
    // floor(e): e is not negative, and below 2^63 the conversion to a whole
    // number cuts off exactly its fraction.
    double whole = e < 0x1p63 ? static_cast<double>(static_cast<std::uint64_t>(e)) : std::floor(e);
    if (e - whole > 0.4999999999999999) whole += 1.0;
    if (whole < 1e15) {
      // The digits, two at a time from the last, then zeros up to one more
      // than the decimals.
      char digits[24];
      char* const end = digits + sizeof digits;
      char* p = end;
      auto magnitude = static_cast<std::uint64_t>(whole);
      while (magnitude >= 100) {
        const auto pair = static_cast<unsigned>(magnitude % 100);
        magnitude /= 100;
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * pair, 2);
      }
      if (magnitude >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs + 2 * magnitude, 2);
      } else {
        *--p = static_cast<char>('0' + magnitude);
      }
      while (end - p <= decimals) *--p = '0';
      const int count = static_cast<int>(end - p);
      // A value that rounds to zero has no sign.
      const bool negative = v < 0 && whole != 0;
      const int length = count + (decimals > 0 ? 1 : 0) + (negative ? 1 : 0);
      if (length > width) return false;
      char* q = out;
      for (char* const blanksEnd = out + (width - length); q < blanksEnd;) *q++ = ' ';
      if (negative) *q++ = '-';
      const int wholeDigits = count - decimals;
      std::memcpy(q, p, static_cast<std::size_t>(wholeDigits));
      if (decimals > 0) {
        q[wholeDigits] = '.';
        std::memcpy(q + wholeDigits + 1, p + wholeDigits, static_cast<std::size_t>(decimals));
      }
      return true;
    }
  }
  double rounded = roundHalfAway(v, decimals);
  if (!std::isfinite(rounded)) return false;
  char buffer[400];
  int length = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, rounded);
  if (length < 0 || length > width) return false;
  std::memset(out, ' ', width - length);
  std::memcpy(out + (width - length), buffer, length);
  return true;
}

std::string str(Number n) {
  int width = n.width > 0 ? n.width : 10 + (n.decimals > 0 ? n.decimals + 1 : 0);
  return str(n, width, n.decimals);
}

std::string str(Number n, int width, int decimals) {
  if (width <= 0) return std::string();
  decimals = std::clamp(decimals, 0, 18);
  std::string text(width, ' ');
  if (!formatFixed(n.value, width, decimals, text.data())) return asterisks(width);
  return text;
}

Number val(std::string_view text) {
  Scanned s = scanNumber(text.data(), text.data() + text.size(), Scan::Val);
  return {s.value, s.decimals, 0};
}

double parseFieldNumber(const char* text, int width) {
  // Fast path: blanks, an optional minus, then digits up to the end.
  const char* p = text;
  const char* end = text + width;
  while (p < end && *p == ' ') ++p;
  bool negative = false;
  const char* digitsStart = p;
  if (p < end && *p == '-') {
    negative = true;
    ++p;
    digitsStart = p;
  }
  long long n = 0;
  while (p < end && isDigit(*p) && p - digitsStart < 18) {
    n = n * 10 + (*p - '0');
    ++p;
  }
  if (p == end) {
    if (p == digitsStart) return 0.0;  // blanks, or a lone sign
    return negative ? -static_cast<double>(n) : static_cast<double>(n);
  }
  return scanNumber(text, end, Scan::FieldText).value;
}

std::string_view trimView(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

std::string trim(std::string_view text) { return std::string(trimView(text)); }

std::string ltrim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && text[start] == ' ') ++start;
  return std::string(text.substr(start));
}

std::string alltrim(std::string_view text) { return ltrim(trim(text)); }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool beginsWith(std::string_view left, std::string_view right) {
  return left.substr(0, right.size()) == right && left.size() >= right.size();
}

}  // namespace platform
