// Work areas: which table each area holds, the current area, and the
// answers and errors of an area without a table. The open table itself is
// Table (table_area.h); making tables is in table_create.cpp, indexes in
// table_index.cpp.
#include "platform/table.h"

#include <cmath>
#include <cstring>

#include "platform/alert.h"
#include "platform/io/file.h"
#include "platform/table_area.h"
#include "platform/text_format.h"

namespace platform {

Tables::Tables(ErrorAlert& alert) : alert_(alert) {
  areas_.resize(kAreas + 1);
  views_.fill(&noTable_);
}

// Releasing an area closes its files and writes nothing: an abrupt end leaves
// the files as the last close or flush left them.
Tables::~Tables() = default;

Table* Tables::table() const { return areas_[current_].get(); }

Table* Tables::tableOrError() const {
  Table* t = table();
  if (!t) {
    // The area was to hold a table that could not be opened: say which, and why.
    const std::string& why = unopened_[current_];
    alert_.raise(err::kNoTable,
                 formatText("in work area %d", current_) + (why.empty() ? "" : ";" + why));
  }
  return t;
}

void Tables::missingField(std::string_view name) const {
  alert_.raise(err::kNoField, formatText("field '%.*s' does not exist",
                                         static_cast<int>(name.size()), name.data()));
}

Table* Tables::tableWithField(int position) const {
  Table* t = table();
  if (t && t->field(position)) return t;
  alert_.raise(err::kNoField, formatText("field #%d does not exist", position));
  return nullptr;
}

bool Tables::stillHolds(int area, std::uint64_t serial) const {
  const Table* now = areas_[area].get();
  return now && now->serial() == serial;
}

int Tables::freeArea() const {
  for (int area = 1; area <= kAreas; ++area)
    if (!areas_[area]) return area;
  return 0;
}

// --- work areas -------------------------------------------------------------

void Tables::select(int area) {
  if (area < 1 || area > kAreas) return;
  current_ = area;
  currentView_ = views_[area];
}

bool Tables::used() const { return table() != nullptr; }

std::string Tables::alias() const {
  Table* t = table();
  return t ? t->alias() : std::string();
}

// --- opening and closing ----------------------------------------------------

void Tables::setArea(int area, std::unique_ptr<Table> table) {
  views_[area] = table ? table->view() : &noTable_;
  unopened_[area].clear();
  if (area == current_) currentView_ = views_[area];
  areas_[area] = std::move(table);
}

void Tables::use(std::string_view name) {
  close();
  // Tables are for exclusive use: one that another area holds is not
  // opened again, without a word.
  const std::string path = withDefaultExtension(name, ".dbf");
  for (int area = 1; area <= kAreas; ++area) {
    if (!areas_[area] || !areas_[area]->isFile(path)) continue;
    unopened_[current_] = formatText("%s: open in work area %d", path.c_str(), area);
    return;
  }
  std::string why;
  setArea(current_, Table::open(name, alert_, &why));
  if (!table()) unopened_[current_] = std::move(why);
}

void Tables::close() { closeArea(current_); }

void Tables::closeArea(int area) {
  // The area is empty even when the close reports a failed write.
  std::unique_ptr<Table> t = std::move(areas_[area]);
  setArea(area, nullptr);
  if (t) t->close();
}

void Tables::closeAll() {
  for (int area = 1; area <= kAreas; ++area) closeArea(area);
}

// --- moving -----------------------------------------------------------------

void Tables::goTop() {
  if (Table* t = tableOrError()) t->goTop();
}

void Tables::goBottom() {
  if (Table* t = tableOrError()) t->goBottom();
}

void Tables::go(double recordNumber) {
  Table* t = tableOrError();
  if (!t) return;
  if (std::isnan(recordNumber)) {
    alert_.raise(err::kNotNumber, "GOTO;the record number is not a number");
    return;
  }
  t->goRecord(recordNumber);
}

void Tables::go(const Value& recordNumber) {
  if (!tableOrError()) return;
  if (recordNumber.kind != Kind::Number) {
    alert_.raise(err::kNotNumber, "GOTO;the record number is not a number");
    return;
  }
  go(recordNumber.number.value);
}

void Tables::skip() {
  if (Table* t = tableOrError()) t->skip();
}

bool Tables::eof() const {
  Table* t = table();
  return t ? t->eof() : true;
}

std::uint32_t Tables::recno() const {
  Table* t = table();
  return t ? t->recno() : 0;
}

std::uint32_t Tables::recCount() const {
  Table* t = table();
  return t ? t->recordCount() : 0;
}

// --- fields -----------------------------------------------------------------

int Tables::fieldCount() const {
  Table* t = table();
  return t ? t->fieldCount() : 0;
}

std::string Tables::fieldName(int position) const {
  const FieldInfo* f = field(position);
  return f ? f->name : std::string();
}

const FieldInfo* Tables::field(int position) const {
  Table* t = table();
  return t ? t->field(position) : nullptr;
}

int Tables::fieldPosition(std::string_view name) const {
  Table* t = table();
  return t ? t->fieldPosition(name) : 0;
}

Value Tables::get(std::string_view name) {
  int position = fieldPosition(name);
  if (position == 0) {
    missingField(name);
    return Value::nil();
  }
  return table()->get(position);
}

Value Tables::get(int position) {
  Table* t = table();
  return t && t->field(position) ? t->get(position) : Value::nil();
}

// The slow paths of the inline field calls are cold only at their door:
// the work behind it is compiled for speed, since some loops take it on
// every call (a write after every move, or a field of decimals).
double Tables::getNumberSlowly(int position) { return getNumberChecked(position); }
void Tables::replaceNumberSlowly(int position, double value) { replaceNumberChecked(position, value); }
std::string_view Tables::rawFieldSlowly(int position) { return rawFieldChecked(position); }

double Tables::getNumberChecked(int position) {
  Table* t = table();
  return t && t->field(position) ? t->getNumber(position) : 0.0;
}

std::string_view Tables::rawFieldChecked(int position) {
  Table* t = table();
  return t && t->field(position) ? t->raw(position) : std::string_view();
}

std::string_view Tables::recordBytes() {
  Table* t = table();
  return t ? std::string_view(t->current(), t->recordLength_) : std::string_view();
}

void Tables::replace(std::string_view name, const Value& value) {
  int position = fieldPosition(name);
  if (position == 0) return missingField(name);
  table()->replace(position, value);
}

void Tables::replace(int position, const Value& value) {
  if (Table* t = tableWithField(position)) t->replace(position, value);
}

void Tables::replaceNumberChecked(int position, double value) {
  if (Table* t = tableWithField(position)) t->replaceNumber(position, value);
}

bool Tables::replaceNumberText(int position, std::string_view text) {
  Table* t = table();
  if (!t || !t->field(position) || t->eof()) return false;
  const FieldLayout& f = t->slots_[position - 1];
  if (!f.numeric || !f.usable || text.size() != f.width) return false;
  std::memcpy(t->current() + f.offset, text.data(), text.size());
  t->view_.changed = true;
  return true;
}

bool Tables::appendBlank() {
  Table* t = table();
  return t ? t->append() : false;
}

double Tables::reserveRecords(double records) {
  Table* t = table();
  return t ? t->reserve(records) : 0;
}

bool Tables::appendFilled(std::uint32_t count) {
  Table* t = table();
  return t ? t->appendFilled(count) : false;
}

void Tables::eval(const std::function<void()>& body, const std::function<bool()>& condition) {
  Table* t = tableOrError();
  if (!t) return;
  const int area = current_;
  const std::uint64_t serial = t->serial();
  // The callbacks may close or replace the area's table; the walk stops then.
  auto stillOpen = [&] { return stillHolds(area, serial); };
  t->goTop();
  while (!t->eof()) {
    if (!condition || condition()) {
      if (!stillOpen()) return;
      body();
    }
    if (!stillOpen()) return;
    t->skip();
  }
}

bool Tables::found() const {
  Table* t = table();
  return t ? t->found() : false;
}

}  // namespace platform
