// The text of the matrices' common cell: a whole number that is not
// negative, in a narrow numeric field without decimals ("     3"). The large
// tables read and write hundreds of millions of such cells, so both
// directions work without a branch on the number of digits: the read on
// the field's bytes as one 8-byte word, the write from a table of digit
// groups. They give exactly the bytes and values of formatFixed and
// parseFieldNumber (numbers.h), which take every other case: the functions
// answer false for anything they do not handle.
//
// Beside them, the tests whether a numeric field's stored text is already
// what writing its value gives (its canonical text), which lets the copies
// of a table keep such bytes as they stand.
//
// The reads load eight bytes from the field's start, so up to
// kCellTextSlack bytes after the field must be readable; the table's record
// buffers keep that many after every record. The write touches only the
// field's own bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace platform {

static_assert(std::endian::native == std::endian::little,
              "cell texts are read and written as little-endian words");

inline constexpr int kCellTextMaxWidth = 8;       // read
inline constexpr int kCellTextMaxWriteWidth = 6;  // write
inline constexpr int kCellTextSlack = 8;

namespace cell_text_detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kBlanks = 0x20 * kOnes;
inline constexpr std::uint64_t kHighBits = 0x80 * kOnes;

// The shift that right-aligns a field of `width` (1..8) bytes, loaded as
// a little-endian word from its first byte, in the word's high bytes.
constexpr unsigned cellShift(int width) { return static_cast<unsigned>(64 - 8 * width); }

// A field's text, loaded as a word from its first byte, with each byte
// XORed with a blank and the field right-aligned in the word's high bytes:
// blanks, and the zeros that the shift brings in on the left, become 0 and
// the digits 0x10..0x19.
[[gnu::always_inline]] inline std::uint64_t markedText(const char* field, unsigned shift) {
  std::uint64_t loaded;
  std::memcpy(&loaded, field, sizeof loaded);
  return (loaded ^ kBlanks) << shift;
}

// The marked text of the commonest cell, "     0": its last byte alone.
inline constexpr std::uint64_t kMarkedZero = std::uint64_t{0x10} << 56;

// The digits of a field of blanks followed by digits, from its marked
// text: byte i of `digits` is the digit of character i of the text
// right-aligned in eight (blanks as 0), and `first` the lowest set bit of
// the first character that is not a blank (0 for a field of blanks). False
// for any other text.
//
// From the lowest set bit on, every byte must be a digit: removing 0x10
// there leaves 0..9. (A first byte whose lowest set bit is above bit 4
// keeps its 0x10 and so fails, as it must: it is no digit.)
[[gnu::always_inline]] inline bool cellDigits(std::uint64_t marked, std::uint64_t& digits,
                                              std::uint64_t& first) {
  first = marked & (0 - marked);
  digits = (marked ^ (0x10 * kOnes)) & (0 - first);
  return (((digits + 0x76 * kOnes) | digits) & kHighBits) == 0;
}

// Eight digits (the most significant in the lowest byte) to their number.
[[gnu::always_inline]] inline std::uint32_t digitsValue(std::uint64_t digits) {
  digits = digits * 10 + (digits >> 8);  // pairs in bytes 0, 2, 4, 6
  return static_cast<std::uint32_t>(
      (((digits & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((digits >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32);
}

template <typename T>
[[gnu::always_inline]] inline void storeAt(char* out, std::uint64_t x) {
  const auto piece = static_cast<T>(x);
  std::memcpy(out, &piece, sizeof piece);
}

// Stores the low `width` (1..6) bytes of x in at most two fixed-size
// stores: a wider store would overlap the next field, which a pass along a
// record is about to read.
[[gnu::always_inline]] inline void storeLowBytes(char* out, std::uint64_t x, int width) {
  switch (width) {
    case 1: storeAt<std::uint8_t>(out, x); break;
    case 2: storeAt<std::uint16_t>(out, x); break;
    case 3: storeAt<std::uint16_t>(out, x), storeAt<std::uint8_t>(out + 2, x >> 16); break;
    case 4: storeAt<std::uint32_t>(out, x); break;
    case 5: storeAt<std::uint32_t>(out, x), storeAt<std::uint8_t>(out + 4, x >> 32); break;
    default: storeAt<std::uint32_t>(out, x), storeAt<std::uint16_t>(out + 4, x >> 32); break;
  }
}

// The text of every group of three digits, in the low three bytes.
struct DigitGroups {
  std::uint32_t leadingGroup[1000];  // "  7", " 42", "999"; 0: "   "
  std::uint32_t lastGroup[1000];     // as leadingGroup, but 0: "  0"
  std::uint32_t zeroPadded[1000];    // "007", "042", "999"
};

inline constexpr std::uint32_t groupText(char a, char b, char c) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16;
}

inline constexpr DigitGroups makeDigitGroups() {
  DigitGroups g{};
  for (int n = 0; n < 1000; ++n) {
    const char hundreds = static_cast<char>('0' + n / 100);
    const char tens = static_cast<char>('0' + n / 10 % 10);
    const char units = static_cast<char>('0' + n % 10);
    g.zeroPadded[n] = groupText(hundreds, tens, units);
    g.lastGroup[n] = groupText(n >= 100 ? hundreds : ' ', n >= 10 ? tens : ' ', units);
    g.leadingGroup[n] = n == 0 ? groupText(' ', ' ', ' ') : g.lastGroup[n];
  }
  return g;
}

inline constexpr DigitGroups kGroups = makeDigitGroups();

}  // namespace cell_text_detail

// Reads blanks followed by digits (a field of blanks reads 0) from a field
// of width 1..8 given by its cellShift. False for any other text.
[[gnu::always_inline]] inline bool readCellTextShifted(const char* field, unsigned shift,
                                                       double& value) {
  using namespace cell_text_detail;
  const std::uint64_t marked = markedText(field, shift);
  std::uint64_t digits, first;
  if (marked == kMarkedZero) {
    digits = 0;  // most cells of a sparse matrix
  } else if (!cellDigits(marked, digits, first)) {
    return false;
  }
  value = static_cast<double>(digitsValue(digits));
  return true;
}

// The same for a width that may lie outside 1..8, which answers false.
[[gnu::always_inline]] inline bool readCellText(const char* field, int width, double& value) {
  if (static_cast<unsigned>(width - 1) >= kCellTextMaxWidth) return false;
  return readCellTextShifted(field, cell_text_detail::cellShift(width), value);
}

// True when the field's text is what writing its value gives: blanks, then
// digits without a leading zero ("     0" for 0; "  0005" and a field of
// blanks are not). False also for what the test does not handle (a sign).
// For a field without decimals, of width 1..8 given by its cellShift.
[[gnu::always_inline]] inline bool isCanonicalCellTextShifted(const char* field, unsigned shift) {
  using namespace cell_text_detail;
  const std::uint64_t marked = markedText(field, shift);
  if (marked == kMarkedZero) return true;
  std::uint64_t digits, first;
  // A first digit 0 has its lowest set bit at bit 4 of its byte; only in
  // the last byte (bit 60) may it stand.
  return cellDigits(marked, digits, first) && first != 0 && (first & 0x0010101010101010ULL) == 0;
}

// The same for a width that may lie outside 1..8, which answers false.
[[gnu::always_inline]] inline bool isCanonicalCellText(const char* field, int width) {
  if (static_cast<unsigned>(width - 1) >= kCellTextMaxWidth) return false;
  return isCanonicalCellTextShifted(field, cell_text_detail::cellShift(width));
}

// The same test for any numeric field: true when the text is exactly what
// writing the value that it reads as gives (formatFixed, numbers.h):
// blanks, a minus before a value that is not zero, the whole part without
// leading zeros ("0" when it is zero), and with decimals the point and
// exactly that many digits. A text of more than 15 digits is left out, as
// a double need not carry them all. Reads only the field's own bytes.
inline bool isCanonicalNumberText(const char* text, int width, int decimals) {
  constexpr int kExactDigits = 15;
  const char* p = text;
  const char* const end = text + width;
  while (p < end && *p == ' ') ++p;
  const bool negative = p < end && *p == '-';
  if (negative) ++p;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const char* const whole = p;
  bool nonZero = false;
  for (; p < end && isDigit(*p); ++p) nonZero = nonZero || *p != '0';
  const long wholeDigits = p - whole;
  if (wholeDigits == 0 || (wholeDigits > 1 && *whole == '0')) return false;
  if (decimals > 0) {
    if (p == end || *p != '.') return false;
    const char* const fraction = ++p;
    for (; p < end && isDigit(*p); ++p) nonZero = nonZero || *p != '0';
    if (p - fraction != decimals) return false;
  }
  return p == end && wholeDigits + decimals <= kExactDigits && (nonZero || !negative);
}

// Either test, as the field's width and decimals allow, prepared once for
// a field.
class CanonicalNumberTest {
 public:
  CanonicalNumberTest(int width, int decimals)
      : width_(width),
        decimals_(decimals),
        cell_(decimals == 0 && width >= 1 && width <= kCellTextMaxWidth),
        shift_(cell_ ? cell_text_detail::cellShift(width) : 0) {}

  // Whether the stored text at `text` (kCellTextSlack readable bytes after
  // it) is what writing its value gives.
  [[gnu::always_inline]] bool operator()(const char* text) const {
    if (cell_) return isCanonicalCellTextShifted(text, shift_) || isCanonicalNumberText(text, width_, 0);
    return isCanonicalNumberText(text, width_, decimals_);
  }

 private:
  int width_, decimals_;
  bool cell_;
  unsigned shift_;
};

inline bool isCanonicalNumberField(const char* text, int width, int decimals) {
  return CanonicalNumberTest(width, decimals)(text);
}

// Writes a whole number 0 <= value < 10^width (width 1..6) right-aligned
// behind blanks. False, with nothing written, for anything else.
[[gnu::always_inline]] inline bool writeCellTextUnchecked(double value, int width, char* field) {
  using namespace cell_text_detail;
  static constexpr double kLimit[kCellTextMaxWriteWidth + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
  if (!(value >= 0 && value < kLimit[width])) return false;
  const auto number = static_cast<std::uint32_t>(value);
  if (static_cast<double>(number) != value) return false;
  // Six characters from two groups of three digits; the last `width` of
  // them are the field's text.
  const std::uint32_t high = number / 1000, low = number - high * 1000;
  const std::uint32_t lowText = high != 0 ? kGroups.zeroPadded[low] : kGroups.lastGroup[low];
  const std::uint64_t text = kGroups.leadingGroup[high] | static_cast<std::uint64_t>(lowText) << 24;
  if (width == 6) {  // the matrices' cell: all six characters
    storeAt<std::uint32_t>(field, text), storeAt<std::uint16_t>(field + 4, text >> 32);
    return true;
  }
  storeLowBytes(field, text >> (8 * (6 - width)), width);
  return true;
}

// The same for a width that may lie outside 1..6, which answers false.
[[gnu::always_inline]] inline bool writeCellText(double value, int width, char* field) {
  return width >= 1 && width <= kCellTextMaxWriteWidth && writeCellTextUnchecked(value, width, field);
}

}  // namespace platform
