// One open table in a work area: its file and fields, the current record or
// the end position, field reads and writes, the write-back of a changed
// record with the change counter, and the controlling index. Tables (in
// table.h) holds one per area and reports the errors of an area without a
// table; everything here assumes an open table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/cell_text.h"
#include "platform/io/file.h"
#include "platform/index_file.h"
#include "platform/numbers.h"
#include "platform/record_cache.h"
#include "platform/table.h"
#include "platform/table_file.h"
#include "platform/value.h"

namespace platform {

class ErrorAlert;

class Table {
 public:
  // Opens NAME (".dbf" added when it has no extension) for exclusive use,
  // for reading and writing, or for reading alone when writing it is
  // refused (a map received read-only); a write then fails with the alert.
  // nullptr when it cannot be opened: silently when the file does not
  // exist, else after the alert. `whyNot` then names the file and the reason
  // ("words.dbf: locked by another process").
  static std::unique_ptr<Table> open(std::string_view name, ErrorAlert& alert,
                                     std::string* whyNot = nullptr);
  ~Table() = default;  // releases the files and memory; writes nothing
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Tells this table from any that was or will be open (serials are not reused).
  std::uint64_t serial() const { return serial_; }
  const std::string& alias() const { return alias_; }
  // The file name as opened, without its directory ("words.dbf").
  const std::string& baseFileName() const { return baseFileName_; }
  bool isFile(std::string_view path) const { return file_.isFile(path); }
  std::uint32_t recordCount() const { return cache_.recordCount(); }
  std::uint32_t recno() const { return recno_; }
  bool eof() const { return recno_ > cache_.recordCount(); }

  int fieldCount() const { return fieldCount_; }
  const FieldInfo* field(int position) const {
    return position >= 1 && position <= fieldCount() ? &fields_[position - 1] : nullptr;
  }
  // Case-insensitive on the first 10 characters; 0 when missing.
  int fieldPosition(std::string_view name) const;

  // Every move writes a changed current record back first and clears the
  // found flag.
  void goTop();      // first record, in index order when an index controls
  void goBottom();   // last record, likewise
  void goRecord(double number);  // whole part; outside 1..count: end position
  void goEnd();
  void skip();       // next record (in index order); stays at the end position
  bool append();     // false after error 104
  // How many of `records` more records may still be appended: all of them,
  // or, when they would take the file past the size limit, error 104 before
  // anything is written and, after Ignore, as many as fit.
  double reserve(double records);
  // Appends `count` records holding the current record's bytes (a blank
  // record's at the end position), each counted as an append and the
  // write-back of its fields, in large sequential writes: at once, or, with
  // room set aside for them on the disk, when their block leaves the cache
  // changed or at the commit. The last becomes current. False after error
  // 104 for the first that does not fit.
  bool appendFilled(std::uint32_t count);

  // Positions are 1-based and valid (the caller checks them).
  Value get(int position);
  double getNumber(int position) {
    const FieldLayout& f = slots_[position - 1];
    if (!f.usable) return 0.0;
    const char* text = current() + f.offset;
    double value;
    return readCellText(text, f.width, value) ? value : parseFieldNumber(text, f.width);
  }
  std::string_view raw(int position) {
    const FieldLayout& f = slots_[position - 1];
    return f.usable ? std::string_view(current() + f.offset, f.width) : std::string_view();
  }
  void replace(int position, const Value& value);
  void replaceNumber(int position, double value) {
    const FieldLayout& f = slots_[position - 1];
    if (eof() || !f.numeric || !f.usable) return replaceNumberChecked(position, value);
    writeNumber(f, value);
  }
  // The current record as the inline field calls of Tables see it.
  RecordView* view() { return &view_; }
  // The field text of a character field, padded or cut to its width.
  void replaceText(int position, std::string_view text);

  // Writes the changed record back, then every changed block, and the
  // header when records were written since it was last written.
  void commit();
  // commit(), then closes the files; the table is not usable afterwards.
  void close();

  // --- the controlling index ---
  // Drops the index and closes its file (the file stays on disk).
  void dropIndex();
  void setIndex(std::unique_ptr<KeyIndex> index, File indexFile);
  std::uint8_t changeCounter() const { return changeCounter_; }
  bool seek(std::string_view text);  // no index: the alert
  bool found() const { return found_; }

 private:
  Table(ErrorAlert& alert, File file, std::string path, TableLayout layout);

  // The current record's bytes (a blank record at the end position), read
  // through the cache on the first field access after a move.
  char* current() { return view_.bytes ? view_.bytes : resolveRecord(); }
  char* resolveRecord();
  void leaveRecord();
  void refuseGrowth();  // error 104
  void standOn(std::uint32_t recordNumber, std::optional<std::size_t> indexPosition);
  void writeNumber(const FieldLayout& f, double value) {
    storeNumber(f, value, current() + f.offset);
    view_.changed = true;
  }
  // The field text of a value at `text`; a value too wide for the field
  // brings the alert and leaves the field blank.
  void storeNumber(const FieldLayout& f, double value, char* text) {
    if (!(f.decimals == 0 && writeCellText(value, f.width, text)) &&
        !formatFixed(value, f.width, f.decimals, text))
      numericOverflow(f, value, text);
  }
  void numericOverflow(const FieldLayout& f, double value, char* text);
  // How many of `count` more records fit below the size limit.
  std::uint32_t roomFor(std::uint64_t count) const;
  // Takes `written` records that were written to the file past the last
  // one, not through the cache (released first), each counted as
  // `writesEach` record writes; `firstLost` as RecordCache::adoptWritten.
  // When fewer than `wanted` were written, the refused append of the next
  // brings its alert and the result is false.
  bool takeWritten(std::uint32_t written, std::uint32_t firstLost, std::uint64_t wanted,
                   int writesEach);
  // Puts the copy of `source`'s file that `madeAhead` made in this table's
  // place, with this table's header, as `records` records, and goes on in
  // the file now at the name. For the table copy, when the source holds its
  // records as the copy writes them and the fields line up; the cache holds
  // no block (RecordCache::release). False, with nothing changed, when it is
  // not that copy (the source changed since it began, a write or a read of
  // it failed) or it cannot take the name.
  bool takeCopyMadeAhead(const Table& source, std::uint32_t records, MadeAhead& madeAhead);
  // The rest of takeWritten, once the cache holds the `taken` records.
  bool tookRecords(std::uint32_t taken, std::uint64_t wanted, int writesEach);
  void writeText(const FieldLayout& f, std::string_view text);
  void replaceNumberChecked(int position, double value);
  bool refuseWrite(const FieldLayout& f, char valueType);
  void reportWriteFailure();
  void reportReadFailure();
  // The failures of the cache's reads and writes since it was last asked.
  void reportCacheFailures();
  // Every alert about the table: its file no longer counts as holding what
  // was written to it (written_marks.h).
  void raise(int code, std::string description);

  ErrorAlert& alert_;
  std::uint64_t serial_;
  File file_;
  File memoFile_;  // the companion of a version byte with a memo flag
  std::string path_;
  std::string baseFileName_;
  std::string alias_;
  // Why the file could not be opened for writing; empty when it was.
  std::string readOnlyReason_;
  bool readOnlyReported_ = false;
  std::array<std::uint8_t, kTableHeaderSize> header_;
  std::uint32_t headerLength_;
  std::uint32_t recordLength_;
  std::vector<FieldInfo> fields_;
  int fieldCount_ = 0;
  std::vector<FieldLayout> slots_;
  std::unordered_map<std::string, int> positions_;  // upper-cased name -> position
  RecordCache cache_;
  std::vector<char> blankRecord_;

  std::uint32_t recno_ = 1;
  RecordView view_;  // the current record's bytes, null until a field is touched after a move
  bool appended_ = false;        // records were appended since the open
  std::uint8_t pendingWrites_ = 0;
  std::uint8_t changeCounter_ = 0;

  std::unique_ptr<KeyIndex> index_;
  File indexFile_;
  std::optional<std::size_t> indexPosition_;  // of the current record, when known
  bool found_ = false;

  friend class Tables;
};

// The key under which a field name is looked up: upper case, at most 10
// characters, blanks at both ends removed.
std::string fieldLookupKey(std::string_view name);

}  // namespace platform
