// The table file (dBASE III). Multi-byte numbers are little-endian, unsigned.
//
//   offset  width  header (32 bytes)
//   0       1      version byte: 0x03 (+0x80 memo, +0x10 variable text,
//                  +0x20 binary numbers)
//   1       3      date of the last update: year - 1900 (mod 256), month, day
//   4       4      record count
//   8       2      header length: 32 + 32 per field + 1 (the 0x0D terminator)
//   10      2      record length: 1 (deletion flag) + the field widths
//   12      19     reserved, zero when made here, never touched afterwards
//   31      1      change counter: 1 at creation, advanced at every close
//                  that follows record writes
//
//   offset  width  field descriptor (32 bytes each, from offset 32)
//   0       11     name, upper case, NUL-padded (at most 10 characters)
//   11      1      type letter: C N (D L M F V 2 4 8 known)
//   12      4      zero: the place of the field in the record is not stored
//   16      1      width (character field: its low byte)
//   17      1      decimals (character field: the high byte of the width)
//   18      14     zero
//
// After the last descriptor stands one byte 0x0D, then the records: record k
// (from 1) at header length + (k - 1) * record length; byte 0 is the
// deletion flag (blank), the fields follow in descriptor order. Nothing
// follows the last record (no 0x1A end byte).
#include "platform/table_file.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "platform/io/file.h"

namespace platform {

namespace {

std::uint32_t little32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t little16(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

void putLittle(std::uint8_t* p, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

TableVersion judgeVersion(std::uint8_t b) {
  if ((b & 0x03) == 0x03 && (b & 0x4C) == 0) return TableVersion::Accepted;
  if (b >= 0x04 && b <= 0x06) return TableVersion::DbaseFour;
  if (b == 0x8B) return TableVersion::DbaseFourMemo;
  if (b == 0xF5) return TableVersion::Fox;
  return TableVersion::Refused;
}

bool readTableLayout(const File& file, TableLayout& layout, std::string& problem) {
  const std::int64_t fileSize = file.size();
  if (fileSize < 0) return false;
  const ReadResult header = fileSize < kTableHeaderSize
                                ? ReadResult{}
                                : file.readAt(0, layout.header.data(), kTableHeaderSize);
  if (!header.ok()) return false;
  if (header.bytes != kTableHeaderSize) {
    problem = "table header cut off";
    return false;
  }
  const std::uint8_t* h = layout.header.data();
  const std::uint32_t statedCount = little32(h + 4);
  layout.headerLength = little16(h + 8);
  layout.recordLength = little16(h + 10);
  if (layout.headerLength < kTableHeaderSize) {
    problem = "header length " + std::to_string(layout.headerLength) + " too small";
    return false;
  }
  if (layout.headerLength > fileSize) {
    problem = "field descriptors cut off";
    return false;
  }
  if (layout.recordLength == 0) {
    problem = "record length 0";
    return false;
  }

  const std::uint32_t fieldCount = (layout.headerLength - kTableHeaderSize) / kFieldDescriptorSize;
  std::vector<std::uint8_t> descriptors(static_cast<std::size_t>(fieldCount) * kFieldDescriptorSize);
  const ReadResult read = file.readAt(kTableHeaderSize, descriptors.data(), descriptors.size());
  if (!read.ok()) return false;
  if (read.bytes != descriptors.size()) {
    problem = "field descriptors cut off";
    return false;
  }

  layout.fields.clear();
  std::uint32_t offset = 1;  // byte 0 is the deletion flag
  for (std::uint32_t i = 0; i < fieldCount; ++i) {
    const std::uint8_t* d = descriptors.data() + static_cast<std::size_t>(i) * kFieldDescriptorSize;
    FieldInfo field;
    const auto* nameBytes = reinterpret_cast<const char*>(d);
    field.name.assign(nameBytes, strnlen(nameBytes, 11));
    field.type = static_cast<char>(d[11]);
    if (field.type == 'C') {
      field.width = d[17] * 256 + d[16];
      field.decimals = 0;
    } else {
      field.width = d[16];
      field.decimals = d[17];
    }
    if (offset + static_cast<std::uint32_t>(field.width) > layout.recordLength) {
      layout.damage.push_back("field " + std::to_string(i + 1) + " runs past the record of " +
                              std::to_string(layout.recordLength) + " bytes");
      break;
    }
    field.offset = static_cast<int>(offset);
    offset += static_cast<std::uint32_t>(field.width);
    layout.fields.push_back(std::move(field));
  }

  // A count past 2^31 - 1 records could not be a table of this size limit
  // (and would leave no room for the end position's number). More records
  // than the header counts is what an abrupt end leaves: not damage.
  const std::uint64_t recordsHeld = std::min<std::uint64_t>(
      static_cast<std::uint64_t>(fileSize - layout.headerLength) / layout.recordLength,
      kMaxTableFileSize);
  layout.recordCount = statedCount;
  if (statedCount > recordsHeld) {
    layout.recordCount = static_cast<std::uint32_t>(recordsHeld);
    layout.damage.push_back("the header counts " + std::to_string(statedCount) +
                            " records, the file holds " + std::to_string(recordsHeld));
  }
  return true;
}

std::vector<std::uint8_t> newTableBytes(std::uint8_t versionByte,
                                        const std::vector<FieldSpec>& fields) {
  const std::size_t headerLength =
      kTableHeaderSize + kFieldDescriptorSize * fields.size() + 1;
  std::vector<std::uint8_t> bytes(headerLength, 0);
  std::uint32_t recordLength = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& f = fields[i];
    std::uint8_t* d = bytes.data() + kTableHeaderSize + kFieldDescriptorSize * i;
    std::memcpy(d, f.name.data(), std::min<std::size_t>(f.name.size(), 10));
    d[11] = static_cast<std::uint8_t>(f.type.empty() ? ' ' : f.type[0]);
    if (!f.type.empty() && f.type[0] == 'C') {
      d[16] = static_cast<std::uint8_t>(f.width % 256);
      d[17] = static_cast<std::uint8_t>(f.width / 256);
    } else {
      d[16] = static_cast<std::uint8_t>(f.width);
      d[17] = static_cast<std::uint8_t>(f.decimals);
    }
    recordLength += static_cast<std::uint32_t>(f.width);
  }
  bytes[headerLength - 1] = 0x0D;

  std::array<std::uint8_t, kTableHeaderSize> header{};
  header[0] = versionByte;
  putLittle(header.data() + 8, static_cast<std::uint32_t>(headerLength), 2);
  putLittle(header.data() + 10, recordLength, 2);
  stampHeader(header, 0, 1);
  std::copy(header.begin(), header.end(), bytes.begin());
  return bytes;
}

std::uint8_t countRecordWrite(std::uint8_t pending) {
  return pending == 255 ? 2 : static_cast<std::uint8_t>(pending + 1);
}

std::uint8_t countRecordWrites(std::uint8_t pending, std::uint64_t writes) {
  if (pending + writes <= 255) return static_cast<std::uint8_t>(pending + writes);
  // Up to 255, then round the values 2 to 255.
  const std::uint64_t past = writes - (255 - pending);
  return static_cast<std::uint8_t>(2 + (past - 1) % 254);
}

std::uint8_t foldChangeCounter(std::uint8_t counter, std::uint8_t pending) {
  auto folded = static_cast<std::uint8_t>(counter + pending);
  if (folded <= pending) folded = static_cast<std::uint8_t>(folded + 2);
  return folded;
}

void stampHeader(std::array<std::uint8_t, kTableHeaderSize>& header,
                 std::uint32_t recordCount, std::uint8_t changeCounter) {
  const auto date = headerDateToday();
  std::copy(date.begin(), date.end(), header.begin() + 1);
  putLittle(header.data() + 4, recordCount, 4);
  header[31] = changeCounter;
}

std::array<std::uint8_t, 3> headerDateToday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {static_cast<std::uint8_t>(local.tm_year & 0xFF),
          static_cast<std::uint8_t>(local.tm_mon + 1),
          static_cast<std::uint8_t>(local.tm_mday)};
}

namespace {

std::uint64_t copiesPerRun(std::size_t length, std::uint64_t count) {
  return std::min<std::uint64_t>(std::max<std::size_t>(1, kRecordRunBytes / length), count);
}

}  // namespace

void writeRecordCopies(File& file, std::int64_t offset, const std::vector<char>& row,
                       std::uint64_t count, const std::function<void(std::uint64_t)>& failed) {
  if (count == 0 || row.empty()) return;
  const std::uint64_t perRun = copiesPerRun(row.size(), count);
  std::vector<char> run;
  run.reserve(static_cast<std::size_t>(perRun) * row.size());
  for (std::uint64_t r = 0; r < perRun; ++r) run.insert(run.end(), row.begin(), row.end());
  for (std::uint64_t first = 0; first < count;) {
    const std::uint64_t copies = std::min(perRun, count - first);
    if (!file.writeAt(offset + static_cast<std::int64_t>(first * row.size()), run.data(),
                      static_cast<std::size_t>(copies) * row.size()))
      failed(first);
    first += copies;
  }
}

int fixedFieldWidth(char type) {
  switch (type) {
    case 'D': return 8;
    case 'L': return 1;
    case 'M': return 10;
    case 'V': return 10;
    case '2': return 2;
    case '4': return 4;
    case '8': return 8;
    default: return 0;
  }
}

}  // namespace platform
