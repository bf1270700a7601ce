#include "platform/table_area.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/alert.h"
#include "platform/io/made_ahead.h"
#include "platform/text_format.h"

namespace platform {

namespace {

std::string aliasOf(std::string_view path) {
  std::string_view name = withoutDirectory(path);
  if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0)
    name = name.substr(0, dot);
  return upper(name);
}

std::uint64_t openedTables = 0;

bool isNumericType(char type) { return type == 'N' || type == 'F'; }

// The field types that a table of a later dBASE or of Fox may use here.
bool usableInForeignTable(char type) {
  return std::strchr("CDFNLV248", type) != nullptr && type != '\0';
}

char typeLetter(const Value& value) {
  switch (value.kind) {
    case Kind::Character:
    case Kind::Screen: return 'C';
    case Kind::Number: return 'N';
    case Kind::Date: return 'D';
    case Kind::Logical: return 'L';
    case Kind::Array: return 'A';
    case Kind::Nil: break;
  }
  return 'U';
}

// Opens a table's file for exclusive use, for reading and writing, or for
// reading alone when writing is refused (by the file's permissions or a
// read-only file system); `readOnlyReason` then says why.
File openTableFile(const std::string& path, std::string& readOnlyReason) {
  File file = File::open(path, File::Mode::ReadWrite, {.exclusive = true, .knownContent = true});
  const int error = file.lastErrno();
  if (!file.isOpen() && (error == EACCES || error == EPERM || error == EROFS)) {
    readOnlyReason = systemReason(error);
    file = File::open(path, File::Mode::Read, {.exclusive = true});
  }
  return file;
}

}  // namespace

std::string fieldLookupKey(std::string_view name) {
  std::size_t start = 0, end = name.size();
  while (start < end && name[start] == ' ') ++start;
  while (end > start && name[end - 1] == ' ') --end;
  return upper(name.substr(start, std::min<std::size_t>(end - start, 10)));
}

std::unique_ptr<Table> Table::open(std::string_view name, ErrorAlert& alert, std::string* whyNot) {
  std::string path = withDefaultExtension(name, ".dbf");
  std::string unused;
  std::string& why = whyNot ? *whyNot : unused;
  why.clear();
  // Keeps the reason for the alert of an area left empty, then closes.
  auto refuse = [&](File& file, const std::string& reason) {
    file.close();
    why = path + ": " + reason;
  };

  std::string readOnlyReason;
  File file = openTableFile(path, readOnlyReason);
  if (!file.isOpen()) {
    const int error = file.lastErrno();
    refuse(file, systemReason(error));
    // A table that does not exist leaves the area empty without a word.
    if (error != ENOENT) alert.raise(err::kOpen, "open error;" + why);
    return nullptr;
  }

  // A FIFO, a device or a socket holds no table: refused before it is read.
  if (!file.isRegular()) {
    refuse(file, "not a regular file, not a table");
    alert.raise(err::kVersion, formatText("%s:;not a regular file, not a table", path.c_str()));
    return nullptr;
  }
  // A read that fails leaves the area empty, as an open that fails does.
  auto refuseUnread = [&](File& file) {
    refuse(file, systemReason(file.lastErrno()));
    alert.raise(err::kRead, "read error;" + why);
    return nullptr;
  };
  std::uint8_t version = 0;
  const ReadResult versionRead = file.readAt(0, &version, 1);
  if (!versionRead.ok()) return refuseUnread(file);
  if (versionRead.bytes != 1) {
    refuse(file, "the file is empty, not a table");
    alert.raise(err::kVersion, formatText("%s:;the file is empty, not a table", path.c_str()));
    return nullptr;
  }
  const TableVersion kind = judgeVersion(version);
  switch (kind) {
    case TableVersion::Refused:
      refuse(file, formatText("the file has 0x%x as version code", version));
      alert.raise(err::kVersion, formatText("the file has 0x%x as version code", version));
      return nullptr;
    case TableVersion::DbaseFour:
      alert.warn("'dBASE IV/V' file format - some fields may be ignored");
      break;
    case TableVersion::DbaseFourMemo:
      alert.warn("'dBASE IV/V' file format - some fields may be ignored");
      alert.raise(err::kInUse,
                  formatText("'dBASE IV' memo file of '%s';needs converting", path.c_str()),
                  /*warning=*/true);
      break;
    case TableVersion::Fox:
      alert.warn("'Fox' file format, some fields may be ignored");
      break;
    case TableVersion::Accepted:
      break;
  }

  // A layout that cannot be a table is refused; damage that leaves a table
  // (fields past the record, records missing) is reported, and after Ignore
  // the table is what the file holds.
  TableLayout layout;
  std::string problem;
  if (!readTableLayout(file, layout, problem)) {
    if (file.lastErrno() != 0) return refuseUnread(file);
    refuse(file, "damaged table: " + problem);
    alert.raise(err::kVersion, formatText("%s:;damaged table: %s", path.c_str(), problem.c_str()));
    return nullptr;
  }
  // A table that had to be clipped to be read is not as this process wrote it.
  if (!layout.damage.empty()) file.forgetContent();
  for (const auto& damage : layout.damage)
    alert.raise(err::kVersion, formatText("%s:;damaged table: %s", path.c_str(), damage.c_str()));

  File memo;
  if (kind == TableVersion::Accepted && (version & 0x90) != 0) {
    // The memo flags name companion files that must open with the table.
    for (std::string_view extension : {".dbt", ".dbv"}) {
      if ((version & (extension == ".dbt" ? 0x80 : 0x10)) == 0) continue;
      std::string companion = std::string(withoutExtension(path)) + std::string(extension);
      std::string companionReadOnly;
      File opened = openTableFile(companion, companionReadOnly);
      if (!opened.isOpen()) {
        const std::string reason = systemReason(opened.lastErrno());
        refuse(file, formatText("cannot open '%s': %s", companion.c_str(), reason.c_str()));
        memo.close();
        alert.raise(err::kOpen, formatText("open error;cannot open '%s': %s", companion.c_str(),
                                           reason.c_str()));
        return nullptr;
      }
      memo = std::move(opened);  // the system reads no memo: keeping one locked is enough
    }
  }

  std::unique_ptr<Table> table(new Table(alert, std::move(file), path, std::move(layout)));
  table->memoFile_ = std::move(memo);
  table->readOnlyReason_ = std::move(readOnlyReason);
  if (kind != TableVersion::Accepted) {
    for (std::size_t i = 0; i < table->slots_.size(); ++i) {
      if (usableInForeignTable(table->slots_[i].type)) continue;
      table->slots_[i].usable = false;
      table->slots_[i].cellRead = false;
      table->slots_[i].cellWrite = false;
      table->positions_.erase(fieldLookupKey(table->fields_[i].name));
    }
  }
  return table;
}

Table::Table(ErrorAlert& alert, File file, std::string path, TableLayout layout)
    : alert_(alert),
      serial_(++openedTables),
      file_(std::move(file)),
      path_(std::move(path)),
      baseFileName_(withoutDirectory(path_)),
      alias_(aliasOf(path_)),
      header_(layout.header),
      headerLength_(layout.headerLength),
      recordLength_(layout.recordLength),
      fields_(std::move(layout.fields)),
      cache_(file_, layout.headerLength, layout.recordLength, layout.recordCount),
      blankRecord_(layout.recordLength + RecordCache::kSlackBytes, ' ') {
  static_assert(RecordCache::kSlackBytes >= kCellTextSlack);
  fieldCount_ = static_cast<int>(fields_.size());
  slots_.reserve(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    const FieldInfo& f = fields_[i];
    FieldLayout s;
    s.offset = static_cast<std::uint16_t>(f.offset);
    s.width = static_cast<std::uint16_t>(f.width);
    s.decimals = static_cast<std::uint8_t>(f.decimals);
    s.type = f.type;
    s.numeric = isNumericType(f.type);
    s.cellRead = s.numeric && f.width >= 1 && f.width <= kCellTextMaxWidth;
    s.cellWrite = s.numeric && f.decimals == 0 && f.width >= 1 && f.width <= kCellTextMaxWriteWidth;
    if (s.cellRead) s.cellShift = static_cast<std::uint8_t>(cell_text_detail::cellShift(f.width));
    slots_.push_back(s);
    std::string key = fieldLookupKey(f.name);
    if (!key.empty()) positions_.emplace(std::move(key), static_cast<int>(i) + 1);
  }
  view_.fields = slots_.data();
  changeCounter_ = header_[31];
  recno_ = recordCount() > 0 ? 1 : recordCount() + 1;
}

int Table::fieldPosition(std::string_view name) const {
  auto it = positions_.find(fieldLookupKey(name));
  return it == positions_.end() ? 0 : it->second;
}

// --- moving ---------------------------------------------------------------

char* Table::resolveRecord() {
  const bool writable = !eof();
  view_.bytes = writable ? cache_.record(recno_ - 1) : blankRecord_.data();
  view_.readable = static_cast<std::uint32_t>(fieldCount_);
  view_.writable = writable ? view_.readable : 0;
  reportCacheFailures();
  return view_.bytes;
}

// A changed record is written back when the area leaves it: it counts for
// the change counter now and reaches the file with its block.
void Table::leaveRecord() {
  if (view_.changed) {
    cache_.markChanged();
    pendingWrites_ = countRecordWrite(pendingWrites_);
    view_.changed = false;
  }
  view_.bytes = nullptr;
  view_.readable = 0;
  view_.writable = 0;
  indexPosition_.reset();
  found_ = false;
}

void Table::standOn(std::uint32_t recordNumber, std::optional<std::size_t> indexPosition) {
  recno_ = recordNumber;
  indexPosition_ = indexPosition;
}

void Table::goEnd() {
  leaveRecord();
  standOn(recordCount() + 1, std::nullopt);
}

void Table::goTop() {
  leaveRecord();
  if (index_) {
    if (index_->size() == 0) return standOn(recordCount() + 1, std::nullopt);
    return standOn(index_->recordAt(0), 0);
  }
  standOn(recordCount() > 0 ? 1 : recordCount() + 1, std::nullopt);
}

void Table::goBottom() {
  leaveRecord();
  if (index_) {
    if (index_->size() == 0) return standOn(recordCount() + 1, std::nullopt);
    return standOn(index_->recordAt(index_->size() - 1), index_->size() - 1);
  }
  standOn(recordCount() > 0 ? recordCount() : recordCount() + 1, std::nullopt);
}

void Table::goRecord(double number) {
  const double whole = std::trunc(number);
  // Back to the record it stands on, whose bytes it holds: they stay those
  // of the cache, since nothing touched the cache after they were taken
  // (any failed write then was reported when they were), and need not be
  // looked up again.
  const RecordView kept = view_;
  const bool again = kept.bytes && !eof() && whole == static_cast<double>(recno_);
  leaveRecord();
  if (again) {
    view_.bytes = kept.bytes;
    view_.readable = kept.readable;
    view_.writable = kept.writable;
  }
  if (whole >= 1 && whole <= static_cast<double>(recordCount()))
    standOn(static_cast<std::uint32_t>(whole), std::nullopt);
  else
    standOn(recordCount() + 1, std::nullopt);
}

void Table::skip() {
  if (eof()) return leaveRecord();
  std::optional<std::size_t> position;
  if (index_) position = indexPosition_ ? indexPosition_ : index_->positionOf(recno_);
  const std::uint32_t from = recno_;
  leaveRecord();
  if (!index_) return standOn(from + 1, std::nullopt);
  if (!position || *position + 1 >= index_->size()) return standOn(recordCount() + 1, std::nullopt);
  standOn(index_->recordAt(*position + 1), *position + 1);
}

void Table::refuseGrowth() {
  raise(err::kAppendLimit, formatText("%s:;table file would pass the 2 GB size limit;area %s",
                                      baseFileName_.c_str(), alias_.c_str()));
}

double Table::reserve(double records) {
  const std::int64_t used =
      headerLength_ + static_cast<std::int64_t>(recordCount()) * recordLength_;
  const double room =
      static_cast<double>(std::max<std::int64_t>(0, kMaxTableFileSize - used) / recordLength_);
  if (!(records > room)) return records;
  refuseGrowth();
  return room;
}

bool Table::append() {
  leaveRecord();
  const std::int64_t grownSize =
      headerLength_ + (static_cast<std::int64_t>(recordCount()) + 1) * recordLength_;
  if (grownSize > kMaxTableFileSize) {
    refuseGrowth();
    return false;
  }
  view_.bytes = cache_.append();
  view_.readable = static_cast<std::uint32_t>(fieldCount_);
  view_.writable = view_.readable;
  pendingWrites_ = countRecordWrite(pendingWrites_);
  appended_ = true;
  standOn(recordCount(), std::nullopt);
  reportCacheFailures();
  return true;
}

std::uint32_t Table::roomFor(std::uint64_t count) const {
  const std::int64_t room =
      (kMaxTableFileSize - static_cast<std::int64_t>(headerLength_)) / recordLength_ -
      static_cast<std::int64_t>(recordCount());
  const auto wanted = static_cast<std::int64_t>(std::min<std::uint64_t>(count, UINT32_MAX));
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(wanted, 0, std::max<std::int64_t>(room, 0)));
}

bool Table::takeWritten(std::uint32_t written, std::uint32_t firstLost, std::uint64_t wanted,
                        int writesEach) {
  cache_.adoptWritten(written, firstLost);
  return tookRecords(written, wanted, writesEach);
}

bool Table::tookRecords(std::uint32_t taken, std::uint64_t wanted, int writesEach) {
  pendingWrites_ =
      countRecordWrites(pendingWrites_, static_cast<std::uint64_t>(writesEach) * taken);
  if (taken > 0) {
    appended_ = true;
    standOn(recordCount(), std::nullopt);
  }
  return taken >= wanted || append();
}

bool Table::takeCopyMadeAhead(const Table& source, std::uint32_t records, MadeAhead& madeAhead) {
  const std::int64_t end = headerLength_ + static_cast<std::int64_t>(records) * recordLength_;
  const std::int64_t now = file_.size();
  if (records == 0 || !readOnlyReason_.empty() || headerLength_ != source.headerLength_ ||
      recordLength_ != source.recordLength_ || now < headerLength_ || now > end ||
      !madeAhead.sound() || source.file_.size() < end)
    return false;
  std::vector<char> head(static_cast<std::size_t>(now));
  const ReadResult read = file_.readExpected(0, head.data(), head.size());
  if (!read.ok() || read.bytes != head.size()) return false;
  madeAhead.rewrite(0, head.data(), head.size(), end);
  if (!madeAhead.sound() || !madeAhead.takeAs(path_)) return false;
  file_ = File::open(path_, File::Mode::ReadWrite, {.exclusive = true, .knownContent = true});
  if (!file_.isOpen())
    raise(err::kOpen, formatText("open error;%s: %s", path_.c_str(),
                                 systemReason(file_.lastErrno()).c_str()));
  return true;
}

bool Table::appendFilled(std::uint32_t count) {
  if (count == 0) return true;
  std::vector<char> row(current(), current() + recordLength_);
  // Each copy counts as the current record does: its append, and its
  // write-back when its fields were written.
  const int writesEach = view_.changed ? 2 : 1;
  leaveRecord();
  if (!cache_.release()) reportWriteFailure();
  const std::uint32_t fit = roomFor(count);
  const std::int64_t start =
      headerLength_ + static_cast<std::int64_t>(recordCount()) * recordLength_;
  // Most copies are written again soon (the counting changes nearly every
  // row of the occurrence table): with room set aside on the disk for all of
  // them, each is written once, with its block when that is changed and
  // leaves the cache, or at the commit. Where no room can be set aside they
  // are written at once, and a full disk shows here either way.
  const std::int64_t bytes = static_cast<std::int64_t>(fit) * recordLength_;
  if (file_.setAside(start, bytes)) {
    cache_.deferFilled(fit, std::move(row));
    return tookRecords(fit, count, writesEach);
  }
  std::uint32_t firstLost = fit;
  writeRecordCopies(file_, start, row, fit, [this, &firstLost](std::uint64_t first) {
    firstLost = std::min(firstLost, static_cast<std::uint32_t>(first));
    reportWriteFailure();
  });
  const std::uint32_t filledFrom = recordCount();
  const bool taken = takeWritten(fit, firstLost, count, writesEach);
  // Rows that all reached the file need not be read back to be used.
  if (firstLost == fit) cache_.noteFilled(filledFrom, fit, std::move(row));
  return taken;
}

// --- fields ---------------------------------------------------------------

Value Table::get(int position) {
  const FieldLayout& f = slots_[position - 1];
  if (!f.usable) return Value::nil();
  const char* text = current() + f.offset;
  if (f.numeric) return Value::numeric(Number{parseFieldNumber(text, f.width), f.decimals, f.width});
  return Value::character(std::string(text, f.width));
}

bool Table::refuseWrite(const FieldLayout& f, char valueType) {
  if (!f.usable) return true;
  if (eof()) {
    raise(err::kEofReplace,
          formatText("attempt to replace FIELD on EOF;area %s", alias_.c_str()));
    return true;
  }
  // A numeric field takes numbers; every other field takes text.
  if (f.numeric ? valueType != 'N' : valueType != 'C') {
    raise(err::kTypeMismatch, formatText("type mismatch: '%c' <> '%c'", f.type, valueType));
    return true;
  }
  return false;
}

void Table::replace(int position, const Value& value) {
  const FieldLayout& f = slots_[position - 1];
  if (refuseWrite(f, typeLetter(value))) return;
  if (f.numeric)
    writeNumber(f, value.number.value);
  else
    writeText(f, value.text);
}

void Table::replaceText(int position, std::string_view text) {
  const FieldLayout& f = slots_[position - 1];
  if (!refuseWrite(f, 'C')) writeText(f, text);
}

void Table::replaceNumberChecked(int position, double value) {
  const FieldLayout& f = slots_[position - 1];
  if (!refuseWrite(f, 'N')) writeNumber(f, value);
}

void Table::numericOverflow(const FieldLayout& f, double value, char* text) {
  raise(err::kOverflow,
        formatText("%s;%.*f = %.*f > N%d.%d field", "numeric field overflow in assign",
                   f.decimals + 2, value, static_cast<int>(f.decimals),
                   roundHalfAway(value, f.decimals), static_cast<int>(f.width),
                   static_cast<int>(f.decimals)));
  // The field reads 0 afterwards.
  std::memset(text, ' ', f.width);
}

void Table::writeText(const FieldLayout& f, std::string_view text) {
  const std::size_t width = f.width;
  if (text.size() > width) {
    std::size_t trimmed = text.size();
    while (trimmed > 0 && text[trimmed - 1] == ' ') --trimmed;
    if (trimmed > width) {
      std::string shown(text.substr(0, 20));
      raise(err::kOverflow,
            formatText("Character field overflow, loosing data;'%s...' trimmed lenght=%d "
                       "> C%d.0 field",
                       shown.c_str(), static_cast<int>(trimmed), static_cast<int>(width)));
    }
  }
  char* out = current() + f.offset;
  const std::size_t stored = std::min(text.size(), width);
  std::memcpy(out, text.data(), stored);
  std::memset(out + stored, ' ', width - stored);
  view_.changed = true;
}

// --- reaching the file ------------------------------------------------------

void Table::raise(int code, std::string description) {
  file_.forgetContent();
  alert_.raise(code, std::move(description));
}

void Table::reportCacheFailures() {
  if (cache_.takeWriteFailure()) reportWriteFailure();
  if (cache_.takeReadFailure()) reportReadFailure();
}

void Table::reportReadFailure() {
  raise(err::kRead, formatText("read error;%s: %s", path_.c_str(),
                               systemReason(file_.lastErrno()).c_str()));
}

void Table::reportWriteFailure() {
  if (readOnlyReason_.empty())
    return raise(err::kWrite, formatText("write error;%s: %s", path_.c_str(),
                                         systemReason(file_.lastErrno()).c_str()));
  // Every write to a table opened for reading fails alike: one report.
  if (readOnlyReported_) return;
  readOnlyReported_ = true;
  raise(err::kWrite, formatText("write error;%s: opened for reading only (%s)",
                                 path_.c_str(), readOnlyReason_.c_str()));
}

void Table::commit() {
  leaveRecord();
  if (!readOnlyReason_.empty()) {
    // Nothing reaches a file opened for reading, the header least of all.
    if (!cache_.flush() || pendingWrites_ != 0) reportWriteFailure();
    pendingWrites_ = 0;
    return;
  }
  if (!cache_.flush()) reportWriteFailure();
  if (pendingWrites_ == 0) return;

  // The header never counts more records than the file holds, even after a
  // failed write, nor a record whose block failed to reach the file.
  const std::int64_t expected =
      headerLength_ + static_cast<std::int64_t>(recordCount()) * recordLength_;
  std::int64_t size = file_.size();
  if (size < 0) {
    // Unknown: the header counts the records written, none beyond them.
    reportReadFailure();
    size = expected;
  }
  if (appended_ && size > expected && !file_.truncate(expected)) reportWriteFailure();
  const std::int64_t held = std::min<std::int64_t>(
      std::max<std::int64_t>(0, (std::min(size, expected) - headerLength_)) / recordLength_,
      cache_.firstLostRecord());
  changeCounter_ = foldChangeCounter(changeCounter_, pendingWrites_);
  pendingWrites_ = 0;
  stampHeader(header_, static_cast<std::uint32_t>(held), changeCounter_);
  if (!file_.writeAt(0, header_.data(), header_.size())) reportWriteFailure();
  // An open index keeps a copy of the counter in byte 7 of its header.
  if (index_ && indexFile_.isOpen() && !indexFile_.writeAt(7, &changeCounter_, 1))
    raise(err::kWrite, formatText("write error;%s: %s", indexFile_.path().c_str(),
                                  systemReason(indexFile_.lastErrno()).c_str()));
}

void Table::close() {
  commit();
  dropIndex();
  memoFile_.close();
  file_.close();
}

void Table::dropIndex() {
  index_.reset();
  indexFile_.close();
  indexPosition_.reset();
}

void Table::setIndex(std::unique_ptr<KeyIndex> index, File indexFile) {
  index_ = std::move(index);
  indexFile_ = std::move(indexFile);
}

}  // namespace platform
