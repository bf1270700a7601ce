// The memory file reader.
//
// Record form: the form this runtime writes. The file is a run of variable
// records, usually closed by one byte 0x1A. A record is a 32-byte header and
// then the value's data:
//
//   offset  width  meaning
//        0     11  the name, at most 10 characters, ended and padded with NUL;
//                  byte 10 is taken as NUL whatever it holds
//       11      1  the type letter with its high bit set (0xC3 for "C")
//       12      4  reserved
//       16      1  length, low byte
//       17      1  length, high byte; for a number: its decimals
//       18     14  reserved
//
//   letter      data after the header
//   C E M V     `length` bytes: the text and one NUL (a NUL earlier fails)
//   N F I       8 bytes: IEEE double, little-endian; decimals in byte 17
//   D           8 bytes: IEEE double, little-endian: the Julian day number
//   L           1 byte: 0 false, anything else true
//   A           none: `length` is the element count, and one whole record
//               (header and data, its name unused) follows per element
//   S           `length` bytes: a screen image, kept as its text
//   U           none: the variable is made without a value
//
// Older form: chosen when byte 11 of the file lacks the high bit. Each
// variable is a 10-byte name (NUL-padded) and a 32-byte descriptor; the file
// ends with its last entry, without an end byte:
//
//   offset  width  meaning (offsets within the descriptor)
//        2      1  the type letter (same letters as above)
//       12      4  32-bit length: a text's bytes including its NUL, or an
//                  array's element count
//       16      2  16-bit count: a number's decimals, or an array's second
//                  dimension when it is 2 or more (count x dimension
//                  elements then follow, row by row)
//       24      8  the value: a number as an IEEE double, a logical as "T"
//                  for true, a date as a 32-bit day count
//
//   A text's bytes follow its descriptor; an array's elements follow as
//   descriptors without names.
//
// All integers are little-endian. Every byte taken from the file passes
// through ByteReader::take, the one place where a length meets the bytes that
// really remain.
#include "platform/memfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/alert.h"
#include "platform/io/file.h"
#include "platform/memvars.h"

namespace platform {

namespace {

constexpr std::size_t kProbeSize = 12;       // what decides the form
constexpr std::size_t kHeaderSize = 32;      // record header, older descriptor
constexpr std::size_t kOlderNameSize = 10;
constexpr std::size_t kNameSize = 10;        // byte 10 of a header is not read
constexpr unsigned char kEndByte = 0x1A;
constexpr unsigned char kHighBit = 0x80;
// Arrays nest no deeper than this; deeper files are refused, which keeps the
// reader, and the copies and destruction of the values, off deep recursion.
constexpr int kMaxArrayDepth = 64;
// A date's Julian day is stored as a double; the platform counts days from
// this Julian day on, and its day 0 is the empty date.
constexpr double kDayCountOrigin = 1721425.0;
// Julian days beyond this are no calendar date (and would not fit an integer).
constexpr double kLastJulianDay = 1e12;

class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  std::size_t remaining() const { return bytes_.size() - position_; }
  // The next n bytes, or false (nothing consumed) when fewer remain.
  bool take(std::size_t n, std::string_view& out) {
    if (n > remaining()) return false;
    out = bytes_.substr(position_, n);
    position_ += n;
    return true;
  }
  unsigned char peek() const { return static_cast<unsigned char>(bytes_[position_]); }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
};

unsigned byteAt(std::string_view bytes, std::size_t offset) {
  return static_cast<unsigned char>(bytes[offset]);
}

std::uint32_t uint16At(std::string_view bytes, std::size_t offset) {
  return byteAt(bytes, offset) | byteAt(bytes, offset + 1) << 8;
}

std::uint32_t uint32At(std::string_view bytes, std::size_t offset) {
  return uint16At(bytes, offset) | uint16At(bytes, offset + 2) << 16;
}

double doubleAt(std::string_view bytes, std::size_t offset) {
  std::uint64_t bits = uint32At(bytes, offset) |
                       static_cast<std::uint64_t>(uint32At(bytes, offset + 4)) << 32;
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The name up to its first NUL within its field.
std::string nameOf(std::string_view field) {
  return std::string(field.substr(0, field.find('\0')));
}

// A stored text: its last byte is the terminating NUL's place; a NUL before
// it means a damaged record.
bool textValue(std::string_view bytes, Value& out) {
  if (bytes.empty()) {
    out = Value::character("");
    return true;
  }
  if (bytes.find('\0') < bytes.size() - 1) return false;
  out = Value::character(std::string(bytes.substr(0, bytes.size() - 1)));
  return true;
}

Value screenValue(std::string_view bytes) {
  Value v;
  v.kind = Kind::Screen;
  v.text = std::string(bytes);
  return v;
}

// A number brought to its decimals the way the runtime restores it: the
// magnitude truncated to `decimals` places (with 0.001 of slack against
// binary fractions); when that moves the value by more than 0.49 the stored
// double is kept as it is.
Value numberValue(double stored, int decimals) {
  double value = stored;
  double scale = std::pow(10.0, decimals);
  if (std::isfinite(scale)) {
    double magnitude = std::floor(std::fabs(stored) * scale + 0.001) / scale;
    double adjusted = std::copysign(magnitude, stored);
    if (!(std::fabs(adjusted - stored) > 0.49)) value = adjusted;
  }
  return Value::numeric(Number{value, decimals, 0});
}

Value dateOfDayCount(std::int64_t dayCount) {
  Value v;
  v.kind = Kind::Date;
  v.julianDay = dayCount == 0 ? 0 : dayCount + static_cast<std::int64_t>(kDayCountOrigin);
  return v;
}

Value dateOfJulian(double julian) {
  if (!std::isfinite(julian) || std::fabs(julian) > kLastJulianDay) return dateOfDayCount(0);
  return dateOfDayCount(static_cast<std::int64_t>(julian - kDayCountOrigin));
}

// The older form's day count takes the runtime's correction: one day added
// for each of these counts that it passes, each compared after the previous
// additions.
Value dateOfOlderCount(std::int32_t stored) {
  std::int64_t days = stored;
  for (std::int64_t threshold : {146159, 292259, 438359, 584459})
    if (days > threshold) ++days;
  return dateOfDayCount(days);
}

bool isText(char letter) {
  return letter == 'C' || letter == 'E' || letter == 'M' || letter == 'V';
}
bool isNumber(char letter) { return letter == 'N' || letter == 'F' || letter == 'I'; }

// One variable's value; nullopt for a variable without a value ("U").
using Slot = std::optional<Value>;
// What reading one record gives: its value, or nullopt when it is damaged.
using Entry = std::optional<Slot>;
using Store = std::function<void(const std::string&, Slot)>;

class Parser {
 public:
  explicit Parser(std::string_view bytes) : bytes_(bytes), reader_(bytes) {}

  bool parse(const Store& store) {
    std::string_view probe;
    if (!ByteReader(bytes_).take(kProbeSize, probe)) return false;
    return (byteAt(probe, 11) & kHighBit) ? parseRecords(store) : parseOlder(store);
  }

 private:
  bool parseRecords(const Store& store) {
    for (;;) {
      if (reader_.remaining() == 0) return true;
      if (reader_.remaining() < kHeaderSize) return reader_.peek() == kEndByte;
      std::string_view header;
      reader_.take(kHeaderSize, header);
      if (!storeEntry(nameOf(header.substr(0, kNameSize)), readRecord(header, 0), store))
        return false;
    }
  }

  bool parseOlder(const Store& store) {
    while (reader_.remaining() > 0) {
      std::string_view name, descriptor;
      if (!reader_.take(kOlderNameSize, name) || !reader_.take(kHeaderSize, descriptor))
        return false;
      if (!storeEntry(nameOf(name), readOlder(descriptor, 0), store)) return false;
    }
    return true;
  }

  // Hands a read value over. The variable is made before its data is read,
  // so a record that fails still leaves its name declared.
  static bool storeEntry(const std::string& name, Entry entry, const Store& store) {
    if (!entry) {
      store(name, std::nullopt);
      return false;
    }
    store(name, std::move(*entry));
    return true;
  }

  // The data of a text or a screen image: `length` bytes after the header.
  Entry readText(char letter, std::size_t length) {
    std::string_view data;
    if (!reader_.take(length, data)) return std::nullopt;
    if (letter == 'S') return Slot(screenValue(data));
    Value text;
    if (!textValue(data, text)) return std::nullopt;
    return Slot(std::move(text));
  }

  Entry readRecord(std::string_view header, int depth) {
    const char letter = static_cast<char>(byteAt(header, 11) & ~kHighBit);
    const std::size_t length = uint16At(header, 16);
    const int decimals = static_cast<int>(byteAt(header, 17));
    std::string_view data;
    if (isText(letter) || letter == 'S') return readText(letter, length);
    if (isNumber(letter) || letter == 'D') {
      if (!reader_.take(8, data)) return std::nullopt;
      double stored = doubleAt(data, 0);
      return Slot(letter == 'D' ? dateOfJulian(stored) : numberValue(stored, decimals));
    }
    if (letter == 'L') {
      if (!reader_.take(1, data)) return std::nullopt;
      return Slot(Value::boolean(byteAt(data, 0) != 0));
    }
    if (letter == 'A') {
      return readElements(length, 0, depth, [this](int elementDepth) -> Entry {
        std::string_view elementHeader;
        if (!reader_.take(kHeaderSize, elementHeader)) return std::nullopt;
        return readRecord(elementHeader, elementDepth);
      });
    }
    if (letter == 'U') return Slot(std::nullopt);
    return std::nullopt;
  }

  Entry readOlder(std::string_view descriptor, int depth) {
    const char letter = static_cast<char>(byteAt(descriptor, 2));
    const std::size_t length = uint32At(descriptor, 12);
    const std::uint32_t count = uint16At(descriptor, 16);
    if (isText(letter) || letter == 'S') return readText(letter, length);
    if (isNumber(letter))
      return Slot(numberValue(doubleAt(descriptor, 24), static_cast<int>(count)));
    if (letter == 'D')
      return Slot(dateOfOlderCount(static_cast<std::int32_t>(uint32At(descriptor, 24))));
    if (letter == 'L') return Slot(Value::boolean(descriptor[24] == 'T'));
    if (letter == 'A') {
      return readElements(length, count >= 2 ? count : 0, depth,
                          [this](int elementDepth) -> Entry {
                            std::string_view elementDescriptor;
                            if (!reader_.take(kHeaderSize, elementDescriptor))
                              return std::nullopt;
                            return readOlder(elementDescriptor, elementDepth);
                          });
    }
    if (letter == 'U') return Slot(std::nullopt);
    return std::nullopt;
  }

  // An array of `count` elements, or of `count` rows of `columns` elements
  // when `columns` is not 0. Elements are read one by one, so a count that
  // the file cannot hold fails when the bytes run out, before it costs memory.
  template <typename ReadElement>
  Entry readElements(std::size_t count, std::size_t columns, int depth,
                     const ReadElement& readElement) {
    if (depth >= kMaxArrayDepth) return std::nullopt;
    auto readRow = [&](std::size_t n, Value& array) {
      array.kind = Kind::Array;
      for (std::size_t i = 0; i < n; ++i) {
        Entry element = readElement(depth + 1);
        if (!element) return false;
        array.elements.push_back(std::move(*element).value_or(Value::nil()));
      }
      return true;
    };
    Value array;
    if (columns == 0) {
      if (!readRow(count, array)) return std::nullopt;
      return Slot(std::move(array));
    }
    array.kind = Kind::Array;
    for (std::size_t r = 0; r < count; ++r) {
      Value row;
      if (!readRow(columns, row)) return std::nullopt;
      array.elements.push_back(std::move(row));
    }
    return Slot(std::move(array));
  }

  std::string_view bytes_;
  ByteReader reader_;
};

}  // namespace

bool parseMemFile(std::string_view bytes,
                  const std::function<void(const std::string&, std::optional<Value>)>& store) {
  return Parser(bytes).parse(store);
}

namespace {

// The most bytes a memory file may hold. The format itself sets no limit on
// the number of records, only on each one: in the record form, which the
// runtime writes, a record is a 32-byte header and at most 65535 bytes of
// data (a length of two bytes). A memory file keeps the variables of one
// program, a handful for the sibling's `vsave.mem`; we allow 1024 variables
// of the longest text a record can state, and the end byte. More is no
// memory file, and reading it whole would only cost memory: a FIFO, a device
// or a huge file named `vsave.mem` is refused before it is read.
constexpr std::size_t kMaxRecordBytes = kHeaderSize + 65535;
constexpr std::size_t kMaxMemFileBytes = 1024 * kMaxRecordBytes + 1;

// Reads the file to its end, or one byte past the limit. False when a
// read failed (the file's lastErrno() says why).
bool readAtMost(const File& file, std::size_t limit, std::string& bytes) {
  char buffer[64 * 1024];
  while (bytes.size() <= limit) {
    const std::size_t want = std::min(sizeof buffer, limit + 1 - bytes.size());
    const ReadResult got = file.readAt(static_cast<std::int64_t>(bytes.size()), buffer, want);
    if (!got.ok()) return false;
    bytes.append(buffer, got.bytes);
    if (got.bytes < want) break;
  }
  return true;
}

}  // namespace

bool restoreMemFile(std::string_view name, MemVars& vars, ErrorAlert& alert) {
  const std::string path = withDefaultExtension(name, ".mem");
  File file = File::open(path, File::Mode::Read);
  if (!file.isOpen()) {
    alert.raise(err::kOpen, "open error;" + path + ": " + systemReason(file.lastErrno()));
    return false;
  }
  auto readFailed = [&] {
    alert.raise(err::kRead, "read error;" + path + ": " + systemReason(file.lastErrno()));
    return false;
  };
  if (!file.isRegular()) {
    alert.raise(err::kRestore, "RESTORE failed;'" + path + "' is not a regular file");
    return false;
  }
  // The size first, so that a huge (or sparse) file is not read at all; the
  // read stops past the limit in case the file grows meanwhile.
  const std::int64_t size = file.size();
  if (size < 0) return readFailed();
  const bool tooLarge = size > static_cast<std::int64_t>(kMaxMemFileBytes);
  std::string bytes;
  if (!tooLarge && !readAtMost(file, kMaxMemFileBytes, bytes)) return readFailed();
  file.close();
  if (tooLarge || bytes.size() > kMaxMemFileBytes) {
    alert.raise(err::kRestore, "RESTORE failed;'" + path + "' is larger than a memory file can be");
    return false;
  }
  bool restored = parseMemFile(bytes, [&vars](const std::string& variable, Slot value) {
    if (value)
      vars.assign(variable, std::move(*value));
    else
      vars.declare(variable);
  });
  if (!restored) alert.raise(err::kRestore, "RESTORE failed");
  return restored;
}

}  // namespace platform
