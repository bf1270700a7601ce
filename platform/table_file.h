// The dBASE III table file on disk: reading and checking its header and
// field descriptors, writing a new empty table, bringing the header up to
// date, and the change counter that the header keeps. The layout is drawn
// in table_file.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/table.h"

namespace platform {

class File;

inline constexpr int kTableHeaderSize = 32;
inline constexpr int kFieldDescriptorSize = 32;
// The header length is two bytes: 32 + 32 per field + the 0x0D terminator
// must stay within 65535.
inline constexpr int kMaxTableFields = 2046;
inline constexpr int kMaxRecordLength = 65535;
// A table file never grows past 2^31 - 1 bytes: an append that would pass
// it is refused.
inline constexpr std::int64_t kMaxTableFileSize = 0x7FFFFFFF;

// Many records going to the file at once are written in runs of about this
// many bytes: larger writes cost the kernel more per byte, not less, once
// its page cache looks for room in larger pieces.
inline constexpr std::size_t kRecordRunBytes = 1 << 20;

// Writes `count` copies of the record `row` into `file` from `offset` on, in
// runs of about kRecordRunBytes; `failed` hears of each run that did not
// reach the file, by the index of its first copy.
void writeRecordCopies(File& file, std::int64_t offset, const std::vector<char>& row,
                       std::uint64_t count, const std::function<void(std::uint64_t)>& failed);

// What the version byte says about a file.
enum class TableVersion {
  Accepted,       // a dBASE III table (memo flags allowed)
  DbaseFour,      // 0x04 to 0x06: opened with a silent warning
  DbaseFourMemo,  // 0x8B: the same, and warning 901 about the memo file
  Fox,            // 0xF5: opened with a silent warning
  Refused,        // error 326
};
TableVersion judgeVersion(std::uint8_t versionByte);

struct TableLayout {
  std::array<std::uint8_t, kTableHeaderSize> header{};  // as read
  std::uint32_t recordCount = 0;  // clipped to the records the file holds
  std::uint32_t headerLength = 0;
  std::uint32_t recordLength = 0;
  std::vector<FieldInfo> fields;
  std::vector<std::string> damage;  // what was dropped or cut, for the alert
};

// Reads the header and the descriptors of an open table file. Every length
// that the file states is checked here against the bytes really there:
// fields that run past the record are dropped and the record count is cut
// to the whole records the file holds, each noted in `damage`; a file that
// cannot be a table (header cut off, record length 0) is refused with
// `problem` set. A read that fails refuses it too, with `problem` empty and
// the file's lastErrno() saying why.
bool readTableLayout(const File& file, TableLayout& layout, std::string& problem);

// The bytes of a new empty table: header, descriptors and the terminator.
// `fields` are final (checked names, types, widths; a character field's
// whole width in `width`).
std::vector<std::uint8_t> newTableBytes(std::uint8_t versionByte,
                                        const std::vector<FieldSpec>& fields);

// The change counter. The pending count of record writes is one byte that
// never returns to 0 or 1 once it has wrapped: after 255 it goes on at 2.
std::uint8_t countRecordWrite(std::uint8_t pending);
// The pending count after `writes` more record writes.
std::uint8_t countRecordWrites(std::uint8_t pending, std::uint64_t writes);
// Byte 31 after a close with `pending` (not 0) record writes: the sum
// modulo 256, and 2 more when that is not greater than the pending count.
std::uint8_t foldChangeCounter(std::uint8_t counter, std::uint8_t pending);

// Puts the record count, today's date and the counter into a header.
void stampHeader(std::array<std::uint8_t, kTableHeaderSize>& header,
                 std::uint32_t recordCount, std::uint8_t changeCounter);

// Today's local date as the header stores it: year - 1900 (mod 256), month,
// day.
std::array<std::uint8_t, 3> headerDateToday();

// The type letters whose width is fixed, and that width.
int fixedFieldWidth(char type);  // 0 for a type of free width

}  // namespace platform
