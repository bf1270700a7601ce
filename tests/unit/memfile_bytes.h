// Builds memory files byte by byte, in the record form and in the older form,
// for the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace memfile_bytes {

inline std::string littleEndian(std::uint64_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

inline std::string doubleBytes(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return littleEndian(bits, 8);
}

// --- record form: a 32-byte header, then the data ---

// The header with the type letter's high bit set (`typeByte` is taken as it
// is when given).
inline std::string header(std::string_view name, unsigned char typeByte, unsigned byte16,
                          unsigned byte17) {
  std::string h(32, '\0');
  h.replace(0, std::min<std::size_t>(name.size(), 11), name.substr(0, 11));
  h[11] = static_cast<char>(typeByte);
  h[16] = static_cast<char>(byte16);
  h[17] = static_cast<char>(byte17);
  return h;
}

inline unsigned char typed(char letter) { return static_cast<unsigned char>(letter) | 0x80; }

inline std::string withLength(std::string_view name, char letter, std::size_t length) {
  return header(name, typed(letter), length & 0xFF, (length >> 8) & 0xFF);
}

inline std::string text(std::string_view name, std::string_view value, char letter = 'C') {
  return withLength(name, letter, value.size() + 1) + std::string(value) + '\0';
}

inline std::string number(std::string_view name, double value, unsigned decimals,
                          char letter = 'N') {
  return header(name, typed(letter), decimals ? decimals + 11 : 10, decimals) +
         doubleBytes(value);
}

inline std::string date(std::string_view name, double julianDay) {
  return header(name, typed('D'), 8, 0) + doubleBytes(julianDay);
}

inline std::string logical(std::string_view name, bool value) {
  return header(name, typed('L'), 1, 0) + std::string(1, value ? '\1' : '\0');
}

inline std::string screen(std::string_view name, std::string_view bytes) {
  return withLength(name, 'S', bytes.size()) + std::string(bytes);
}

inline std::string noValue(std::string_view name) { return header(name, typed('U'), 0, 0); }

// An array: its header, then the elements' whole records.
inline std::string array(std::string_view name, const std::vector<std::string>& elements) {
  std::string out = withLength(name, 'A', elements.size());
  for (const auto& e : elements) out += e;
  return out;
}

inline const std::string kEnd = "\x1A";

// --- older form: a 10-byte name and a 32-byte descriptor ---

inline std::string descriptor(char letter, std::uint32_t length, std::uint16_t count,
                              std::string_view value8 = {}) {
  std::string d(32, '\0');
  d[2] = letter;
  d.replace(12, 4, littleEndian(length, 4));
  d.replace(16, 2, littleEndian(count, 2));
  d.replace(24, std::min<std::size_t>(value8.size(), 8), value8.substr(0, 8));
  return d;
}

inline std::string olderName(std::string_view name) {
  std::string n(10, '\0');
  n.replace(0, std::min<std::size_t>(name.size(), 10), name.substr(0, 10));
  return n;
}

// Without a name: an array element.
inline std::string olderTextValue(std::string_view value) {
  return descriptor('C', static_cast<std::uint32_t>(value.size() + 1), 0) + std::string(value) +
         '\0';
}
inline std::string olderNumberValue(double value, std::uint16_t decimals) {
  return descriptor('N', 8, decimals, doubleBytes(value));
}
inline std::string olderLogicalValue(bool value) {
  return descriptor('L', 1, 0, value ? "T" : "F");
}
inline std::string olderDateValue(std::int32_t dayCount) {
  return descriptor('D', 4, 0, littleEndian(static_cast<std::uint32_t>(dayCount), 4));
}
inline std::string olderArrayValue(std::uint32_t count, std::uint16_t columns,
                                   const std::vector<std::string>& elements) {
  std::string out = descriptor('A', count, columns);
  for (const auto& e : elements) out += e;
  return out;
}

// A named entry: the name, then the value's descriptor and data.
inline std::string older(std::string_view name, const std::string& value) {
  return olderName(name) + value;
}

}  // namespace memfile_bytes
