// The text of the matrices' common cell: a whole number that is not
// negative, in a narrow numeric field without decimals ("     3"). The large
// tables read and write hundreds of millions of such cells, so both
// directions work without a branch on the number of digits: the read on
// the field's bytes as one 8-byte word, the write from a table of digit
// groups. They give exactly the bytes and values
// of formatFixed and parseFieldNumber (numbers.h), which take every other
// case: the functions answer false for anything they do not handle.
//
// Both touch only the field's own bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace platform {

inline constexpr int kCellTextMaxWidth = 8;       // read
inline constexpr int kCellTextMaxWriteWidth = 6;  // write

namespace cell_text_detail {

inline constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr std::uint64_t kBlanks = 0x20 * kOnes;

// The bytes of an 8-byte window that a field of width w ending at the
// window's end occupies: the high w bytes.
inline constexpr std::uint64_t kFieldBytes[9] = {
    0,
    0xFF00000000000000ULL, 0xFFFF000000000000ULL, 0xFFFFFF0000000000ULL, 0xFFFFFFFF00000000ULL,
    0xFFFFFFFFFF000000ULL, 0xFFFFFFFFFFFF0000ULL, 0xFFFFFFFFFFFFFF00ULL, 0xFFFFFFFFFFFFFFFFULL};

// The `width` (1..8) bytes of a field as the high bytes of 8, the rest 0.
// Each width is a fixed-size load of the field's own bytes: a wider load
// would overlap the field before it, which a pass along a record has just
// written, and wait for that store.
template <typename T>
inline std::uint64_t loadAt(const char* p) {
  T x;
  std::memcpy(&x, p, sizeof x);
  return x;
}

inline std::uint64_t loadRightAligned(const char* f, int width) {
  // Built from whole loads in registers: bytes gathered in memory first
  // would be read back before their stores have landed.
  switch (width) {
    case 1: return loadAt<std::uint8_t>(f) << 56;
    case 2: return loadAt<std::uint16_t>(f) << 48;
    case 3: return (loadAt<std::uint16_t>(f) | loadAt<std::uint8_t>(f + 2) << 16) << 40;
    case 4: return loadAt<std::uint32_t>(f) << 32;
    case 5: return (loadAt<std::uint32_t>(f) | loadAt<std::uint8_t>(f + 4) << 32) << 24;
    case 6: return (loadAt<std::uint32_t>(f) | loadAt<std::uint16_t>(f + 4) << 32) << 16;
    case 7:
      return (loadAt<std::uint32_t>(f) | loadAt<std::uint16_t>(f + 4) << 32 |
              loadAt<std::uint8_t>(f + 6) << 48) << 8;
    default: return loadAt<std::uint64_t>(f);
  }
}

// Stores the low `width` (1..6) bytes of x as fixed-size copies, for the
// same reason.
inline void storeLowBytes(char* out, std::uint64_t x, int width) {
  switch (width) {
    case 1: std::memcpy(out, &x, 1); break;
    case 2: std::memcpy(out, &x, 2); break;
    case 3: std::memcpy(out, &x, 3); break;
    case 4: std::memcpy(out, &x, 4); break;
    case 5: std::memcpy(out, &x, 5); break;
    default: std::memcpy(out, &x, 6); break;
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

// Reads blanks followed by digits (a field of blanks reads 0). False for
// any other text, or a width outside 1..8.
inline bool readCellText(const char* field, int width, double& value) {
  using namespace cell_text_detail;
  if (static_cast<unsigned>(width - 1) >= kCellTextMaxWidth) return false;
  // The field's text right-aligned in 8 bytes behind blanks; the first
  // character is the lowest byte.
  const std::uint64_t text = loadRightAligned(field, width) | (kBlanks & ~kFieldBytes[width]);
  // A blank (0x20) and a digit (0x30..0x39) differ from 0x20..0x29 only in
  // bit 4: one range test checks that every byte is one of them.
  const std::uint64_t folded = text & ~(0x10 * kOnes);
  if (((folded & 0xF0F0F0F0F0F0F0F0ULL) |
       (((folded + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) != 0x22 * kOnes)
    return false;
  // The blanks (bit 4 clear) must lead: they read as zeros.
  const std::uint64_t blanks = ((~text & (0x10 * kOnes)) >> 4) * 0xFF;
  if ((blanks & (blanks + 1)) != 0) return false;
  // Eight digits to a number, most significant in the lowest byte.
  std::uint64_t digits = text & (0x0F * kOnes);
  digits = (digits * 10 + (digits >> 8)) & 0x00FF00FF00FF00FFULL;
  digits = (digits * 100 + (digits >> 16)) & 0x0000FFFF0000FFFFULL;
  digits = (digits * 10000 + (digits >> 32)) & 0xFFFFFFFFULL;
  value = static_cast<double>(digits);
  return true;
}

// Writes a whole number 0 <= value < 10^width (width 1..6) right-aligned
// behind blanks. False, with nothing written, for anything else.
inline bool writeCellText(double value, int width, char* field) {
  using namespace cell_text_detail;
  static constexpr double kLimit[kCellTextMaxWriteWidth + 1] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
  if (width < 1 || width > kCellTextMaxWriteWidth || !(value >= 0 && value < kLimit[width]))
    return false;
  const auto number = static_cast<std::uint32_t>(value);
  if (static_cast<double>(number) != value) return false;
  // Six characters from two groups of three digits; the last `width` of
  // them are the field's text.
  const std::uint32_t high = number / 1000, low = number - high * 1000;
  const std::uint32_t lowText = high != 0 ? kGroups.zeroPadded[low] : kGroups.lastGroup[low];
  const std::uint64_t text = kGroups.leadingGroup[high] | static_cast<std::uint64_t>(lowText) << 24;
  storeLowBytes(field, text >> (8 * (6 - width)), width);
  return true;
}

}  // namespace platform
