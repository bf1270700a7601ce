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
//
// Most stored bytes already are their field's text, so a line starts as a
// copy of the record's bytes and only the fields whose bytes differ from
// their text are written anew.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/alert.h"
#include "platform/canonical_run.h"
#include "platform/cell_text.h"
#include "platform/channels.h"
#include "platform/io/file.h"
#include "platform/io/made_ahead.h"
#include "platform/numbers.h"
#include "platform/table.h"

namespace platform {

namespace {

// The output goes out in blocks of 2 MiB: few enough hand-overs to the
// writing threads, and the few blocks in use (one being filled, the others
// being written) still fit the processor's cache. Measured on the 1.2 GB matrix made from
// known rows: 128 KiB 1.36 s, 512 KiB 0.54-0.59 s, 1 MiB 0.44 s, 2 MiB
// 0.36-0.42 s, 4 MiB 0.74 s, 8 MiB 0.92 s.
constexpr std::size_t kBlockSize = std::size_t{2048} << 10;
constexpr std::string_view kRecordEnding = "\r\n";
// Bytes that may be read past a line's last field when eight bytes of a
// field are tested at once (cell_text.h).
constexpr std::size_t kReadSlack = kCellTextSlack;

// How a field's text comes from its stored bytes.
enum class Rule {
  AsStored,  // C, D and kinds without a rule of their own
  Number,    // N or F: the stored bytes when they are canonical, else formatted
  Logical,   // L: "T" or "F"
};

struct Column {
  int position = 0;
  Rule rule = Rule::AsStored;
  int width = 0;
  int decimals = 0;
  CanonicalNumberTest canonical{width, decimals};
};

// True when a field's text is its stored bytes as they stand, which `stored`
// holds with kReadSlack readable bytes after them.
[[gnu::always_inline]] inline bool storedIsText(const Column& column, const char* stored) {
  switch (column.rule) {
    case Rule::AsStored: return true;
    case Rule::Number: return column.canonical(stored);
    case Rule::Logical: return stored[0] == 'T' || stored[0] == 'F';
  }
  return false;
}

// Writes the text of a field whose stored bytes are not its text into
// out[0..width), where those bytes may lie. Out of the way of the loops
// that find the fields.
void writeNumberText(const Column& column, double value, char* out) {
  if (!formatFixed(value, column.width, column.decimals, out)) std::memset(out, '*', column.width);
}

[[gnu::noinline]] void writeField(Tables& tables, const Column& column, char* out) {
  switch (column.rule) {
    case Rule::Number:
      writeNumberText(column, tables.getNumber(column.position), out);
      return;
    case Rule::Logical: {
      const char c = out[0];
      out[0] = c == 'T' || c == 't' || c == 'Y' || c == 'y' ? 'T' : 'F';
      std::memset(out + 1, ' ', column.width - 1);
      return;
    }
    case Rule::AsStored:
      return;
  }
}

// Collects the output and writes it in blocks; remembers the first failure.
// A second thread writes each full block while the next ones are filled, so
// the kernel's copying of the output into the page cache overlaps the
// making of the lines. The writes keep their order. With a file made ahead
// beside the output, a third thread writes each block there too: writes to
// two files run side by side, and three buffers let either writer fall a
// block behind the other without holding up the lines (1,000 x 40,000:
// 0.14 s with two buffers, 0.11 s with three).
class BlockWriter {
 public:
  BlockWriter(File& file, MadeAhead* beside, std::size_t lineLength)
      : file_(file), beside_(beside), capacity_(std::max(kBlockSize, lineLength)) {
    for (std::vector<char>& buffer : buffers_) buffer.resize(capacity_ + kReadSlack);
  }
  ~BlockWriter() { stopWriters(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Room for one line, handing over what is held when it is full.
  char* reserve(std::size_t n) {
    if (used_ + n > capacity_) handOver();
    char* at = buffers_[handedOver_ % kBuffers].data() + used_;
    used_ += n;
    return at;
  }
  // Writes what is held and waits for every write; false after a failure.
  bool flush() {
    handOver();
    stopWriters();
    return ok();
  }
  bool ok() const { return ok_.load(std::memory_order_relaxed); }

 private:
  static constexpr std::uint64_t kBuffers = 3;

  void handOver() {
    if (used_ == 0) return;
    if (!writers_[0].joinable()) {
      writers_[0] = std::thread([this] { writeBlocks(0); });
      if (beside_) writers_[1] = std::thread([this] { writeBlocks(1); });
    }
    std::unique_lock lock(mutex_);
    sizes_[handedOver_ % kBuffers] = used_;
    ++handedOver_;
    changed_.notify_all();
    used_ = 0;
    // The next buffer is free once every writer is past the block it held.
    changed_.wait(lock, [&] {
      for (int w = 0; w < (beside_ ? 2 : 1); ++w)
        if (done_[w] + kBuffers <= handedOver_) return false;
      return true;
    });
  }
  // The loop of one writing thread: the output's (0), or the made-ahead
  // file's (1).
  void writeBlocks(int writer) {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return handedOver_ != done_[writer] || stopping_; });
      if (handedOver_ == done_[writer]) return;
      const std::uint64_t slot = done_[writer] % kBuffers;
      const char* block = buffers_[slot].data();
      const std::size_t size = sizes_[slot];
      lock.unlock();
      if (writer == 1) {
        beside_->append(block, size);
      } else if (ok()) {
        ok_.store(file_.write(block, size), std::memory_order_relaxed);
      }
      lock.lock();
      ++done_[writer];
      changed_.notify_all();
    }
  }
  void stopWriters() {
    if (!writers_[0].joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& writer : writers_)
      if (writer.joinable()) writer.join();
  }

  File& file_;
  MadeAhead* beside_;
  std::size_t capacity_;
  std::vector<char> buffers_[kBuffers];
  std::size_t used_ = 0;  // of the buffer that lines go into
  std::atomic<bool> ok_{true};
  // Shared with the writing threads.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t sizes_[kBuffers] = {};
  std::uint64_t handedOver_ = 0;  // blocks handed over so far
  std::uint64_t done_[2] = {0, 0};  // blocks each writer has written
  bool stopping_ = false;
  std::thread writers_[2];
};

// The fields to write, and whether they lie side by side in the record in
// the same order with nothing left out between them.
struct Plan {
  std::vector<Column> columns;
  std::size_t fieldsLength = 0;  // the line without its ending
  bool sideBySide = true;
  // The columns whose stored bytes may not be their text, by their offset
  // in the line: the numbers, which `numbers` tests together, and the
  // others.
  struct Check {
    std::size_t offset;
    std::size_t column;
  };
  std::vector<Check> numberChecks, otherChecks;
  std::optional<CanonicalRun> numbers;
};

Rule ruleOf(const FieldInfo& info) {
  switch (info.type) {
    case 'N':
    case 'F': return Rule::Number;
    case 'L': return Rule::Logical;
    default: return Rule::AsStored;
  }
}

Plan planOf(const Tables& tables) {
  Plan plan;
  int nextOffset = -1;
  for (int position = 1; position <= tables.fieldCount(); ++position) {
    const FieldInfo* info = tables.field(position);
    if (!info || info->width <= 0) continue;
    if (info->type == 'M') {
      plan.sideBySide = false;
      continue;
    }
    if (nextOffset >= 0 && info->offset != nextOffset) plan.sideBySide = false;
    nextOffset = info->offset + info->width;
    plan.columns.push_back({position, ruleOf(*info), info->width, info->decimals,
                            {info->width, info->decimals}});
    plan.fieldsLength += info->width;
  }
  std::vector<CanonicalRun::Field> numberFields;
  std::size_t offset = 0;
  for (std::size_t i = 0; i < plan.columns.size(); ++i) {
    const Column& column = plan.columns[i];
    if (column.rule == Rule::Number) {
      plan.numberChecks.push_back({offset, i});
      numberFields.push_back({offset, column.width, column.decimals});
    }
    if (column.rule == Rule::Logical) plan.otherChecks.push_back({offset, i});
    offset += column.width;
  }
  plan.numbers.emplace(numberFields, plan.fieldsLength);
  return plan;
}

// The current record's bytes from the first field to the last, when the
// table hands its fields out as views into one record buffer; else null.
// Only the addresses of the two views are compared, so nothing is read
// outside them unless they are known to lie in one run.
const char* recordRun(Tables& tables, const Plan& plan) {
  if (!plan.sideBySide || plan.columns.empty()) return nullptr;
  const Column& firstColumn = plan.columns.front();
  const Column& lastColumn = plan.columns.back();
  const std::string_view first = tables.rawField(firstColumn.position);
  const std::string_view last = tables.rawField(lastColumn.position);
  const auto distance = reinterpret_cast<std::uintptr_t>(last.data()) -
                        reinterpret_cast<std::uintptr_t>(first.data());
  const bool oneRun = distance == plan.fieldsLength - lastColumn.width &&
                      first.size() == static_cast<std::size_t>(firstColumn.width) &&
                      last.size() == static_cast<std::size_t>(lastColumn.width);
  return oneRun ? first.data() : nullptr;
}

void writeLine(Tables& tables, const Plan& plan, char* out) {
  if (const char* run = recordRun(tables, plan)) {
    // The copy serves as the stored bytes from here on, so nothing depends
    // on the record's buffer once a field's value has been read.
    std::memcpy(out, run, plan.fieldsLength);
    plan.numbers->forEachOdd(out, [&](std::size_t i) {
      const Plan::Check& check = plan.numberChecks[i];
      writeField(tables, plan.columns[check.column], out + check.offset);
    });
    for (const Plan::Check& check : plan.otherChecks)
      if (!storedIsText(plan.columns[check.column], out + check.offset))
        writeField(tables, plan.columns[check.column], out + check.offset);
    out += plan.fieldsLength;
  } else {
    for (const Column& column : plan.columns) {
      const std::string_view stored = tables.rawField(column.position);
      const std::size_t n = std::min(stored.size(), static_cast<std::size_t>(column.width));
      std::memcpy(out, stored.data(), n);
      std::memset(out + n, ' ', column.width - n);
      if (n != stored.size() || n != static_cast<std::size_t>(column.width) ||
          !storedIsText(column, out))
        writeField(tables, column, out);
      out += column.width;
    }
  }
  std::memcpy(out, kRecordEnding.data(), kRecordEnding.size());
}

// True when the known rows describe the table as it stands: every field
// written is a number, the fields are the table's own in their order, and
// there is one row per record.
bool knownRowsFit(const Tables& tables, const Plan& plan, const NumberRows& known) {
  if (known.rowStart.size() != static_cast<std::size_t>(tables.recCount()) + 1) return false;
  if (plan.columns.size() != static_cast<std::size_t>(tables.fieldCount())) return false;
  for (std::size_t i = 0; i < plan.columns.size(); ++i)
    if (plan.columns[i].rule != Rule::Number || plan.columns[i].position != static_cast<int>(i) + 1)
      return false;
  for (std::uint16_t field : known.cellField)
    if (field < 1 || field > plan.columns.size()) return false;
  return known.cellField.size() == known.cellValue.size() &&
         known.rowStart.back() <= known.cellField.size();
}

// The lines of known rows: a line of zeros with the other values written
// over it. The table is not read; it is left at its end position.
void writeKnownLines(Tables& tables, const Plan& plan, const NumberRows& known,
                     BlockWriter& writer) {
  const std::size_t lineLength = plan.fieldsLength + kRecordEnding.size();
  std::vector<char> zeros(lineLength);
  for (const Plan::Check& check : plan.numberChecks)
    writeNumberText(plan.columns[check.column], 0.0, zeros.data() + check.offset);
  std::memcpy(zeros.data() + plan.fieldsLength, kRecordEnding.data(), kRecordEnding.size());
  for (std::size_t row = 0; row + 1 < known.rowStart.size(); ++row) {
    char* out = writer.reserve(lineLength);
    std::memcpy(out, zeros.data(), lineLength);
    for (std::uint32_t cell = known.rowStart[row]; cell < known.rowStart[row + 1]; ++cell) {
      const Plan::Check& check = plan.numberChecks[known.cellField[cell] - 1];
      writeNumberText(plan.columns[check.column], known.cellValue[cell], out + check.offset);
    }
    if (!writer.ok()) break;
  }
  tables.go(static_cast<double>(tables.recCount()) + 1);
}

// Writes the records from the top to the end; false when a write failed.
bool writeRecords(Tables& tables, File& file, MadeAhead* beside, const NumberRows* known) {
  const Plan plan = planOf(tables);
  const std::size_t lineLength = plan.fieldsLength + kRecordEnding.size();
  BlockWriter writer(file, beside, lineLength);
  if (known && knownRowsFit(tables, plan, *known)) {
    writeKnownLines(tables, plan, *known, writer);
    return writer.ok() && writer.flush();
  }
  for (tables.goTop(); !tables.eof(); tables.skip()) {
    writeLine(tables, plan, writer.reserve(lineLength));
    if (!writer.ok()) return false;
  }
  return writer.flush();
}

}  // namespace

bool copyToText(Tables& tables, Channels& channels, ErrorAlert& alert,
                std::string_view target, const NumberRows* known, MadeAhead* beside) {
  if (!tables.used()) {
    alert.raise(err::kNoTable, "COPY SDF/DELIMITED:;area has no database in use");
    return false;
  }
  const std::string path = withDefaultExtension(alltrim(target), ".txt");
  File file = File::open(path, File::Mode::Create);
  if (!file.isOpen()) {
    alert.raise(err::kOpen, "file '" + path + "';" + systemReason(file.lastErrno()));
    return false;
  }
  const bool consoleWasOn = channels.consoleOn();
  const bool printerWasOn = channels.printerOn();
  channels.setConsoleOn(false);
  channels.setPrinterOn(false);

  // Every byte is with the operating system when the file is closed, so an
  // abrupt end of the process from here on cannot cut the file short.
  const bool written = writeRecords(tables, file, beside, known);
  file.close();

  channels.setConsoleOn(consoleWasOn);
  channels.setPrinterOn(printerWasOn);
  if (!written) {
    // The table still ends at its end position after a failed write.
    tables.goBottom();
    if (!tables.eof()) tables.skip();
    alert.raise(err::kWrite, "file '" + path + "';" + systemReason(file.lastErrno()));
  }
  return written;
}

}  // namespace platform
