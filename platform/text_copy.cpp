// The fixed-width text copy of a table (SDF). One line per record, in the
// controlling order, deleted records included:
//
//   | field 1 text | field 2 text | ... | field k text | CR LF |
//     width w1       width w2             width wk       2 bytes
//
// Nothing stands between two fields, there is no header and no end-of-file
// byte; memo fields are left out. Field texts:
//   C  the stored bytes
//   N  the value right-aligned in the width with the field's decimals
//      (a blank field is 0; a value too wide gives asterisks)
//   F  as N
//   D  the stored YYYYMMDD (blanks for an empty date)
//   L  "T" for a stored T/t/Y/y, else "F"
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/alert.h"
#include "platform/channels.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/table.h"

namespace platform {

namespace {

// The output goes out in large blocks: a table of a gigabyte is written with
// about a thousand write calls.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;
constexpr std::string_view kRecordEnding = "\r\n";
// Whole numbers of up to 15 digits survive the trip through a double exactly.
constexpr std::size_t kExactDigits = 15;

struct Column {
  int position = 0;
  char type = 'C';
  int width = 0;
  int decimals = 0;
};

// True when the stored text of a field without decimals is already what
// formatting its value gives: blanks, an optional minus, and digits without
// a leading zero ("     0" for zero; "  0005", "    -0" and a blank field are
// not).
bool isCanonicalWhole(std::string_view stored) {
  std::size_t i = 0;
  const std::size_t n = stored.size();
  while (i < n && stored[i] == ' ') ++i;
  if (i == n) return false;
  if (stored[i] == '-') {
    if (++i == n || stored[i] == '0') return false;
  } else if (stored[i] == '0') {
    return i + 1 == n;
  }
  if (n - i > kExactDigits) return false;
  for (; i < n; ++i)
    if (stored[i] < '0' || stored[i] > '9') return false;
  return true;
}

void writeNumber(Tables& tables, const Column& column, char* out) {
  std::string_view stored = tables.rawField(column.position);
  if (column.decimals == 0 && stored.size() == static_cast<std::size_t>(column.width) &&
      isCanonicalWhole(stored)) {
    std::memcpy(out, stored.data(), stored.size());
    return;
  }
  if (!formatFixed(tables.getNumber(column.position), column.width, column.decimals, out))
    std::memset(out, '*', column.width);
}

void writeStored(Tables& tables, const Column& column, char* out) {
  std::string_view stored = tables.rawField(column.position);
  std::size_t n = std::min(stored.size(), static_cast<std::size_t>(column.width));
  std::memcpy(out, stored.data(), n);
  std::memset(out + n, ' ', column.width - n);
}

void writeLogical(Tables& tables, const Column& column, char* out) {
  std::string_view stored = tables.rawField(column.position);
  char c = stored.empty() ? ' ' : stored[0];
  bool isTrue = c == 'T' || c == 't' || c == 'Y' || c == 'y';
  out[0] = isTrue ? 'T' : 'F';
  std::memset(out + 1, ' ', column.width - 1);
}

// Collects the output and writes it in blocks; remembers the first failure.
class BlockWriter {
 public:
  BlockWriter(File& file, std::size_t lineLength)
      : file_(file), buffer_(std::max(kBlockSize, lineLength)) {}

  // Room for one line, writing out what is held when it is full.
  char* reserve(std::size_t n) {
    if (used_ + n > buffer_.size()) flush();
    char* at = buffer_.data() + used_;
    used_ += n;
    return at;
  }
  bool flush() {
    if (used_ > 0 && ok_) ok_ = file_.write(buffer_.data(), used_);
    used_ = 0;
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  File& file_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

std::vector<Column> columnsOf(const Tables& tables) {
  std::vector<Column> columns;
  for (int position = 1; position <= tables.fieldCount(); ++position) {
    const FieldInfo* info = tables.field(position);
    if (!info || info->type == 'M' || info->width <= 0) continue;
    columns.push_back({position, info->type, info->width, info->decimals});
  }
  return columns;
}

// Writes the records from the top to the end; false when a write failed.
bool writeRecords(Tables& tables, File& file) {
  const std::vector<Column> columns = columnsOf(tables);
  std::size_t lineLength = kRecordEnding.size();
  for (const Column& column : columns) lineLength += column.width;
  BlockWriter writer(file, lineLength);
  for (tables.goTop(); !tables.eof(); tables.skip()) {
    char* out = writer.reserve(lineLength);
    for (const Column& column : columns) {
      switch (column.type) {
        case 'N':
        case 'F': writeNumber(tables, column, out); break;
        case 'L': writeLogical(tables, column, out); break;
        default: writeStored(tables, column, out); break;
      }
      out += column.width;
    }
    std::memcpy(out, kRecordEnding.data(), kRecordEnding.size());
    if (!writer.ok()) return false;
  }
  return writer.flush();
}

}  // namespace

void copyToText(Tables& tables, Channels& channels, ErrorAlert& alert,
                std::string_view target) {
  if (!tables.used()) {
    alert.raise(err::kNoTable, "COPY SDF/DELIMITED:;area has no database in use");
    return;
  }
  std::string path = withDefaultExtension(alltrim(target), ".txt");
  File file = File::open(path, File::Mode::Create);
  if (!file.isOpen()) {
    alert.raise(err::kOpen, "file '" + path + "'");
    return;
  }
  const bool consoleWasOn = channels.consoleOn();
  const bool printerWasOn = channels.printerOn();
  channels.setConsoleOn(false);
  channels.setPrinterOn(false);

  bool written = writeRecords(tables, file) && file.sync();
  file.close();

  channels.setConsoleOn(consoleWasOn);
  channels.setPrinterOn(printerWasOn);
  if (!written) {
    // The table still ends at its end position after a failed write.
    tables.goBottom();
    if (!tables.eof()) tables.skip();
    alert.raise(err::kWrite, "file '" + path + "'");
  }
}

}  // namespace platform
