#include "platform/value.h"

#include <cstdio>

namespace platform {

namespace {

// Past this Julian day the calendar arithmetic below would overflow; such a
// day is no date that anything writes, and shows as the empty date.
constexpr std::int64_t kLastCalendarDay = 1'000'000'000'000;

// The civil date of a Julian day number (proleptic Gregorian calendar).
void civilFromJulian(std::int64_t jd, int& year, int& month, int& day) {
  std::int64_t a = jd + 32044;
  std::int64_t b = (4 * a + 3) / 146097;
  std::int64_t c = a - 146097 * b / 4;
  std::int64_t d = (4 * c + 3) / 1461;
  std::int64_t e = c - 1461 * d / 4;
  std::int64_t m = (5 * e + 2) / 153;
  day = static_cast<int>(e - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m + 3 - 12 * (m / 10));
  year = static_cast<int>(100 * b + d - 4800 + m / 10);
}

}  // namespace

std::string displayForm(const Value& value) {
  switch (value.kind) {
    case Kind::Character:
    case Kind::Screen:
      return value.text;
    case Kind::Number:
      return str(value.number);
    case Kind::Date: {
      if (value.julianDay <= 0 || value.julianDay > kLastCalendarDay) return "  /  /  ";
      int y = 0, m = 0, d = 0;
      civilFromJulian(value.julianDay, y, m, d);
      char buffer[16];
      std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d", m % 100, d % 100,
                    ((y % 100) + 100) % 100);
      return buffer;
    }
    case Kind::Logical:
      return value.logical ? ".T." : ".F.";
    case Kind::Array:
      return "{...}";
    case Kind::Nil:
      break;
  }
  return "NIL";
}

std::string lowerOf(const Value& value) {
  return value.kind == Kind::Character ? lower(value.text) : std::string();
}

}  // namespace platform
