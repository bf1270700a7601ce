// Tables in work areas: the dBASE III files that the system reads and writes,
// one open table per numbered area, with the current record, the end
// position, structure tables, copies, record evaluation and the controlling
// index. The file layout is drawn in table_file.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cell_text.h"
#include "platform/numbers.h"
#include "platform/value.h"

namespace platform {

class CanonicalRun;
class ErrorAlert;
class MadeAhead;
class Table;

struct FieldInfo {
  std::string name;  // as stored, upper case in every table the runtime made
  char type = 'C';
  int width = 0;
  int decimals = 0;
  int offset = 0;  // in the record; the deletion flag is byte 0
};

// A field to create: name, type letter, width, decimals. For a character
// field the width may be up to 65535.
struct FieldSpec {
  std::string name;
  std::string type;
  int width = 0;
  int decimals = 0;
};

// What the field calls need of a field and of an area's current record,
// packed. Kept by the open table (table_area.h); here so that getNumber and
// replaceNumber, called hundreds of millions of times on the large
// matrices, inline their common case.
struct FieldLayout {
  std::uint16_t offset = 0;  // a record is at most 65535 bytes long
  std::uint16_t width = 0;
  std::uint8_t decimals = 0;
  char type = 'C';
  std::uint8_t cellShift = 0;  // for the cell text calls (cell_text.h)
  bool numeric : 1 = false;    // N or F
  bool usable : 1 = true;      // false for the unknown kinds of a later dBASE
  bool cellRead : 1 = false;   // numeric and usable, width 1..8: readCellTextShifted
  bool cellWrite : 1 = false;  // numeric and usable, no decimals, width 1..6: writeCellText
};
static_assert(sizeof(FieldLayout) == 8, "one field in one word");

// The current record of an area as the inline calls see it. The counts
// say how many fields they may read and write there: none until a field
// is touched after a move (bytes is then resolved by the slow path), none
// to write at the end position, none at all in an area without a table.
struct RecordView {
  char* bytes = nullptr;
  const FieldLayout* fields = nullptr;
  std::uint32_t readable = 0;
  std::uint32_t writable = 0;
  bool changed = false;   // to be written back when the area leaves it
};

class Tables {
 public:
  static constexpr int kAreas = 250;

  explicit Tables(ErrorAlert& alert);
  ~Tables();  // releases every area without writing anything
  Tables(const Tables&) = delete;
  Tables& operator=(const Tables&) = delete;

  // --- work areas ---
  void select(int area);
  int selected() const { return current_; }
  bool used() const;
  std::string alias() const;

  // --- opening and closing ---
  void use(std::string_view name);
  void close();
  void closeAll();

  // --- moving (error 322 in an area without a table) ---
  void goTop();
  void goBottom();
  void go(double recordNumber);
  void go(const Value& recordNumber);  // error 312 when it is not a number
  void skip();
  bool eof() const;
  std::uint32_t recno() const;
  std::uint32_t recCount() const;

  // --- fields ---
  int fieldCount() const;
  std::string fieldName(int position) const;  // 1-based; "" outside the range
  const FieldInfo* field(int position) const; // 1-based; nullptr outside
  // The position of a field named at run time (case-insensitive, first 10
  // characters), 0 when the table lacks it; no report. Resolve once, then use
  // the positional calls in loops.
  int fieldPosition(std::string_view name) const;

  Value get(std::string_view name);  // error 306 when the field is missing
  Value get(int position);
  [[gnu::always_inline]] double getNumber(int position) {  // a numeric field's value (blank: 0)
    const RecordView& view = *currentView_;
    if (static_cast<unsigned>(position - 1) < view.readable) {
      const FieldLayout& f = view.fields[position - 1];
      double value;
      if (f.cellRead && readCellTextShifted(view.bytes + f.offset, f.cellShift, value)) return value;
    }
    return getNumberSlowly(position);
  }
  // The stored bytes of a field in the current record (blanks at the end
  // position).
  [[gnu::always_inline]] std::string_view rawField(int position) {
    const RecordView& view = *currentView_;
    if (static_cast<unsigned>(position - 1) < view.readable) {
      const FieldLayout& f = view.fields[position - 1];
      if (f.usable) return {view.bytes + f.offset, f.width};
    }
    return rawFieldSlowly(position);
  }

  // The current record's bytes, its deletion flag first (a blank record at
  // the end position), valid until the area moves; empty without a table.
  std::string_view recordBytes();

  void replace(std::string_view name, const Value& value);  // error 306
  void replace(int position, const Value& value);
  [[gnu::always_inline]] void replaceNumber(int position, double value) {
    RecordView& view = *currentView_;
    if (static_cast<unsigned>(position - 1) < view.writable) {
      const FieldLayout& f = view.fields[position - 1];
      if (f.cellWrite && writeCellTextUnchecked(value, f.width, view.bytes + f.offset)) {
        view.changed = true;
        return;
      }
    }
    replaceNumberSlowly(position, value);
  }

  // Stores `text`, which formatFixed made for a value with the field's width
  // and decimals, as replaceNumber(position, value) stores that value. False,
  // with nothing done, where that call would not simply store the text (no
  // table, no such usable numeric field, the end position, another width):
  // make that call then. For texts made beforehand on other threads.
  bool replaceNumberText(int position, std::string_view text);

  // A new blank last record becomes current. False, silently, without a table.
  bool appendBlank();
  // Before appending `records` blank records whose number is known at once:
  // when they would take the file past its size limit, error 104 comes now,
  // before anything is written, rather than at the append that passes it.
  // Returns how many may be appended: all of them, or after Ignore as many
  // as fit (0 without a table, silently).
  double reserveRecords(double records);
  // `count` new last records, each holding the bytes of the current record
  // as though appended blank and given every field of it; the last becomes
  // current. For tables of many equal rows. False after the alert for the
  // first that passes the size limit; silently without a table.
  bool appendFilled(std::uint32_t count);

  // Calls body for every record (in the controlling order) that meets the
  // condition; afterwards the table stands at its end position.
  void eval(const std::function<void()>& body,
            const std::function<bool()>& condition = nullptr);

  // --- structure tables and copies ---
  void createStructure(std::string_view name);
  void copyStructure(std::string_view name);
  void createFrom(std::string_view name, std::string_view structureName);
  // `sourceAsWritten`: the caller knows that the current table's file holds
  // every record as the run wrote it through field writes (no deleted
  // record, every numeric field as a write of its value leaves it), so the
  // records need not be read to be checked. The bytes are the same. With
  // `madeAhead`, a copy of the current table's file made ahead of time
  // (made_ahead.h) becomes the copy when it still is what the copy of
  // every record would write; else it is left alone.
  void copyTo(std::string_view name, bool sourceAsWritten = false,
              MadeAhead* madeAhead = nullptr);
  // Creates a table file with the given fields (not left open). False when
  // nothing was made (the alert was shown). Used by the operations above and
  // by tools that make maps.
  bool create(std::string_view name, const std::vector<FieldSpec>& fields);

  // --- indexes ---
  // Builds NAME.idx on the key that `key` returns for the current record and
  // makes it the area's only and controlling order. The result is not needed
  // by the system.
  bool createIndex(std::string_view fileName, std::string_view keyExpression,
                   const std::function<Value()>& key);
  // The first record in key order whose key begins with the text.
  bool seek(std::string_view text);
  bool found() const;

 private:
  // The rest of the field calls. Cold, so that a loop around the inline
  // calls keeps its values in registers and saves them only on the way
  // here.
  [[gnu::cold]] double getNumberSlowly(int position);
  [[gnu::cold]] void replaceNumberSlowly(int position, double value);
  [[gnu::cold]] std::string_view rawFieldSlowly(int position);
  [[gnu::noinline]] double getNumberChecked(int position);
  [[gnu::noinline]] void replaceNumberChecked(int position, double value);
  [[gnu::noinline]] std::string_view rawFieldChecked(int position);
  // Every change of an area's table goes through here, which keeps views_.
  void setArea(int area, std::unique_ptr<Table> table);
  Table* table() const;
  Table* tableOrError() const;  // error 322 in an area without a table
  Table* tableWithField(int position) const;  // error 306 without it
  void missingField(std::string_view name) const;
  int freeArea() const;  // the lowest empty area, 0 when none
  // Whether `area` still holds the table of that serial: a callback may
  // close or replace it.
  bool stillHolds(int area, std::uint64_t serial) const;
  void closeArea(int area);
  // The body of copyTo when whole records come across from file to file.
  void copyRecordsInRuns(Table& source, Table& target, const CanonicalRun& canonical,
                         const std::vector<int>& numericFields, bool asWritten,
                         MadeAhead* madeAhead);
  bool mayReplace(const std::string& path) const;  // the 901 checks of create
  // Makes the table NAME with `fields` and opens it in the lowest free area,
  // for the copy `command` ("COPY TO"). The area, or 0 when there was none
  // or the table could not be made or opened (the alert was shown).
  int makeInFreeArea(const char* command, std::string_view name,
                     const std::vector<FieldSpec>& fields);
  ErrorAlert& alert_;
  std::vector<std::unique_ptr<Table>> areas_;
  // Of areas_, for the inline calls; an area without a table has noTable_.
  std::array<RecordView*, kAreas + 1> views_{};
  RecordView noTable_;
  RecordView* currentView_ = &noTable_;  // views_[current_]
  // Of an area left empty by an open that failed: the file and the reason.
  std::array<std::string, kAreas + 1> unopened_;
  int current_ = 1;
};

}  // namespace platform
