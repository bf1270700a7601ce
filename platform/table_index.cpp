// The index of a work area: making it from the records' keys (the file is
// written by KeyIndex), the seek, and the found flag. While an index
// controls an area, going to the top, skipping and record evaluation follow
// its key order (Table in table_area.cpp); going to a record number and the
// end position do not change.
#include <cerrno>
#include <memory>

#include "platform/alert.h"
#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/index_file.h"
#include "platform/table.h"
#include "platform/table_area.h"
#include "platform/text_format.h"

namespace platform {

namespace {

// The index file's name: leading blanks skipped, ending at the first blank,
// ".idx" added when it has no extension.
std::string indexFileName(std::string_view given) {
  std::size_t start = given.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::string();
  std::string_view name = given.substr(start);
  name = name.substr(0, name.find(' '));
  return withDefaultExtension(name, ".idx");
}

// Closes and deletes an index file that will not be made.
void discard(File& file) {
  std::string path = file.path();
  file.close();
  deleteFile(path);
}

}  // namespace

bool Tables::createIndex(std::string_view fileName, std::string_view keyExpression,
                         const std::function<Value()>& key) {
  Table* t = table();
  if (!t) {
    alert_.raise(err::kNoTable, formatText("%s:;area has no database in use", "INDEX ON"));
    return false;
  }
  if (alltrim(keyExpression).empty() || !key) {
    alert_.raise(err::kIndex, formatText("%s:;the key expression is empty", "INDEX ON"));
    return false;
  }

  // The index copies the table's change counter, so the header is brought
  // up to date first, as a close would.
  t->dropIndex();
  t->commit();

  // The key at the end position (blank fields) gives the key's type and
  // length. The callbacks may close the area's table; the making stops then.
  t->goEnd();
  const int area = current_;
  const std::uint64_t serial = t->serial();
  auto stillOpen = [&] { return stillHolds(area, serial); };
  const Value blankKey = key();
  if (!stillOpen()) return false;
  if (blankKey.kind != Kind::Character) {
    alert_.raise(err::kIndex, formatText("%s:;the key is not a text", "INDEX ON"));
    return false;
  }
  const int keyLength = static_cast<int>(std::min<std::size_t>(blankKey.text.size(), 1u << 30));

  const std::string path = indexFileName(fileName);
  File file = File::open(path, File::Mode::Create, {.exclusive = true});
  if (!file.isOpen()) {
    // A file that is held by another process or may not be written (a
    // read-only folder) leaves the area without an index, with a silent
    // warning; anything else (a directory at the name, a failing disk) is
    // reported.
    const int error = file.lastErrno();
    if (error == EWOULDBLOCK || error == EACCES || error == EPERM || error == EROFS)
      alert_.warn(formatText("cannot create index file '%s'", path.c_str()));
    else
      alert_.raise(err::kCreate, formatText("create error;%s: %s", path.c_str(),
                                            systemReason(error).c_str()));
    return false;
  }
  if (keyLength < 1 || keyLength > kMaxIndexKeyLength) {
    discard(file);
    alert_.raise(err::kIndex, formatText("index key length (%d) error, supported is 1 ... %d",
                                         keyLength, kMaxIndexKeyLength));
    return false;
  }
  if (keyExpression.size() > kMaxIndexExpression) {
    discard(file);
    alert_.raise(err::kIndex, "index expression length error");
    return false;
  }

  // Every record's key in record order, deleted records included.
  const std::uint32_t count = t->recordCount();
  std::vector<char> keys(static_cast<std::size_t>(count) * keyLength);
  for (std::uint32_t r = 1; r <= count; ++r) {
    t->goRecord(r);
    const Value k = key();
    if (!stillOpen()) {
      discard(file);
      return false;
    }
    if (k.kind != Kind::Character || k.text.size() != static_cast<std::size_t>(keyLength)) {
      discard(file);
      t->goEnd();
      alert_.raise(err::kIndex, formatText("%s:;the key of record %u differs in type or length",
                                           "INDEX ON", r));
      return false;
    }
    std::copy(k.text.begin(), k.text.end(), keys.begin() + static_cast<std::ptrdiff_t>(r - 1) * keyLength);
  }
  t->goEnd();

  auto index = std::make_unique<KeyIndex>(KeyIndex::build(std::move(keys), keyLength));
  if (!index->writeFile(file, keyExpression, t->baseFileName(), t->changeCounter())) {
    const std::string reason = systemReason(file.lastErrno());
    discard(file);
    alert_.raise(err::kWrite, formatText("write error;%s: %s", path.c_str(), reason.c_str()));
    return false;
  }
  // The file stays open and locked while it is the area's index.
  t->setIndex(std::move(index), std::move(file));
  t->goTop();
  return true;
}

bool Tables::seek(std::string_view text) {
  Table* t = tableOrError();
  return t ? t->seek(text) : false;
}

bool Table::seek(std::string_view text) {
  leaveRecord();
  std::optional<std::size_t> position;
  if (index_ && index_->size() > 0) position = index_->seek(text);
  if (!position) {
    standOn(recordCount() + 1, std::nullopt);
    if (!index_ && recordCount() > 0)
      alert_.raise(err::kIndex, formatText("no active indexes in area %s ", alias_.c_str()));
    return false;
  }
  standOn(index_->recordAt(*position), *position);
  found_ = true;
  return true;
}

}  // namespace platform
