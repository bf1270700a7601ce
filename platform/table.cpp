// Placeholder: the table layer is being written.
#include "platform/table.h"

#include "platform/alert.h"

namespace platform {

class Table {};

Tables::Tables(ErrorAlert& alert) : alert_(alert) { areas_.resize(kAreas + 1); }
Tables::~Tables() = default;
void Tables::select(int area) { current_ = area; }
bool Tables::used() const { return false; }
std::string Tables::alias() const { return {}; }
void Tables::use(std::string_view) {}
void Tables::close() {}
void Tables::closeAll() {}
void Tables::goTop() {}
void Tables::goBottom() {}
void Tables::go(double) {}
void Tables::skip() {}
bool Tables::eof() const { return true; }
std::uint32_t Tables::recno() const { return 0; }
std::uint32_t Tables::recCount() const { return 0; }
int Tables::fieldCount() const { return 0; }
std::string Tables::fieldName(int) const { return {}; }
const FieldInfo* Tables::field(int) const { return nullptr; }
int Tables::fieldPosition(std::string_view) const { return 0; }
Value Tables::get(std::string_view) { return {}; }
Value Tables::get(int) { return {}; }
double Tables::getNumber(int) { return 0; }
std::string_view Tables::rawField(int) { return {}; }
void Tables::replace(std::string_view, const Value&) {}
void Tables::replace(int, const Value&) {}
void Tables::replaceNumber(int, double) {}
bool Tables::appendBlank() { return false; }
void Tables::eval(const std::function<void()>&, const std::function<bool()>&) {}
void Tables::createStructure(std::string_view) {}
void Tables::copyStructure(std::string_view) {}
void Tables::createFrom(std::string_view, std::string_view) {}
void Tables::copyTo(std::string_view) {}
bool Tables::create(std::string_view, const std::vector<FieldSpec>&) { return false; }
bool Tables::createIndex(std::string_view, std::string_view, const std::function<Value()>&) {
  return false;
}
bool Tables::seek(std::string_view) { return false; }
bool Tables::found() const { return false; }
Table* Tables::table() const { return nullptr; }

}  // namespace platform
