// Making tables: the checks of a new field list, the replacement of an old
// file, and structure tables (one record per field of another table). The
// copy of a table is in table_copy.cpp.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/alert.h"
#include "platform/process.h"
#include "platform/table.h"
#include "platform/io/deletion.h"
#include "platform/io/written_marks.h"
#include "platform/table_area.h"
#include "platform/table_file.h"
#include "platform/text_format.h"

namespace platform {

namespace {

// The four fields of a structure table. FIELD_DEC is 4 wide, not 3.
const std::vector<FieldSpec>& structureTableFields() {
  static const std::vector<FieldSpec> fields = {
      {"FIELD_NAME", "C", 10, 0},
      {"FIELD_TYPE", "C", 1, 0},
      {"FIELD_LEN", "N", 3, 0},
      {"FIELD_DEC", "N", 4, 0},
  };
  return fields;
}

// The file name without directory and extension ("words" for "data/words.dbf").
std::string_view stemOf(std::string_view path) { return withoutExtension(withoutDirectory(path)); }

// A number read from a structure table as a whole number, kept far inside
// the range of int.
int wholeNumber(double value) {
  if (!std::isfinite(value)) return 0;
  return static_cast<int>(std::clamp(std::trunc(value), -1e9, 1e9));
}

}  // namespace

// Checks a field list in order and gives the fields as they are written:
// names cut to 10 characters, trimmed and upper-cased, type letters upper
// case, the fixed widths of D L M V 2 4 8, a character field's whole width.
// False when a check failed (the alert was shown); a repeated name is
// reported and kept.
static bool checkFields(ErrorAlert& alert, const std::string& path,
                        const std::vector<FieldSpec>& fields, std::vector<FieldSpec>& out) {
  // The header length (two bytes) bounds the number of fields. Checked
  // first, so that a list far too long is refused at once, with one alert.
  if (fields.size() > static_cast<std::size_t>(kMaxTableFields)) {
    alert.raise(err::kFieldSize,
                formatText("%s:;%zu fields, but a table holds at most %d", path.c_str(),
                           fields.size(), kMaxTableFields));
    return false;
  }
  long long recordLength = 1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FieldSpec& given = fields[i];
    const int number = static_cast<int>(i) + 1;
    FieldSpec f;
    f.name = upper(alltrim(std::string_view(given.name).substr(0, 10)));
    if (f.name.empty()) {
      alert.raise(err::kStructure, "Empty field name");
      return false;
    }
    if (given.name.size() > 10)
      alert.warn(formatText("Field# %d: Name too long, truncated to 10 chars", number));
    const std::string type = alltrim(given.type);
    if (type.empty()) {
      alert.raise(err::kStructure, formatText("Field# %d: Empty field type", number));
      return false;
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
    f.type = std::string(1, letter);
    const int fixedWidth = fixedFieldWidth(letter);
    if (fixedWidth == 0 && given.width < 1) {
      alert.raise(err::kStructure, formatText("Field# %d: Size must be > 0", number));
      return false;
    }
    for (const FieldSpec& earlier : out) {
      if (earlier.name != f.name) continue;
      alert.raise(err::kStructure,
                  formatText("Field# %d: field '%s' already available", number, f.name.c_str()));
      break;  // after Ignore both fields are made
    }
    if (letter == 'C') {
      const long long width = static_cast<long long>(given.decimals) * 256 + given.width;
      if (width >= 65536) {
        alert.raise(err::kFieldSize, "character field exceeds 64Kb");
        return false;
      }
      if (width < 1) {
        alert.raise(err::kStructure, formatText("Field# %d: Size must be > 0", number));
        return false;
      }
      f.width = static_cast<int>(width);
      f.decimals = 0;
    } else if (letter == 'N' || letter == 'F') {
      if (given.width > 20 || given.decimals > 18 || given.decimals < 0) {
        alert.raise(err::kFieldSize, "numeric field size exceeds 20 chars");
        return false;
      }
      f.width = given.width;
      f.decimals = given.decimals;
    } else if (fixedWidth != 0) {
      if (given.width != fixedWidth)
        alert.warn(formatText("Field# %d: width of a '%c' field set to %d", number, letter,
                              fixedWidth));
      f.width = fixedWidth;
      f.decimals = 0;
    } else {
      alert.raise(err::kUnknownType, formatText("unknown field type '%c'", letter));
      return false;
    }
    recordLength += f.width;
    if (recordLength > kMaxRecordLength) {
      alert.raise(err::kFieldSize, "record size exceeds 64Kb");
      return false;
    }
    out.push_back(std::move(f));
  }
  return true;
}

// An existing file of a new table's name may be replaced when no area of
// this program holds a table of that name and nobody else holds the file.
bool Tables::mayReplace(const std::string& path) const {
  const std::string stem(stemOf(path));
  const std::string upperStem = upper(stem);
  for (const auto& area : areas_) {
    if (!area || upper(stemOf(area->baseFileName())) != upperStem) continue;
    alert_.raise(err::kInUse, formatText("Database '%s.dbf' is already;open in current application",
                                         stem.c_str()));
    return false;
  }
  const File old = File::open(path, File::Mode::ReadWrite, {.exclusive = true});
  if (!old.isOpen()) {
    alert_.raise(err::kInUse,
                 formatText("Cannot create '%s';database is already in use by others;"
                            "or is an invalid database;%s: %s",
                            path.c_str(), path.c_str(), systemReason(old.lastErrno()).c_str()));
    return false;
  }
  return true;
}

bool Tables::create(std::string_view name, const std::vector<FieldSpec>& fields) {
  const std::string path = withDefaultExtension(name, ".dbf");
  // Only an old table file is tested and deleted here; a symlink or anything
  // else at the name is replaced when the file is made, its target untouched.
  // Whatever follows, the file at the name is no longer one whose mark the
  // caller may take for the new table's: it is made anew, or making it failed.
  forgetWrittenMark(path);
  const bool replacing = isPlainFile(path);
  if (replacing && !mayReplace(path)) return false;

  // The field list is checked before an old file is deleted, so that a
  // list that cannot be made costs no data.
  std::vector<FieldSpec> checked;
  if (!checkFields(alert_, path, fields, checked)) return false;

  const std::string companionBase(withoutExtension(path));
  if (replacing) {
    if (int error = 0; !removeFile(path, &error)) {
      alert_.raise(err::kInUse, formatText("Cannot delete old '%s';probably insufficient "
                                           "permission;%s: %s",
                                           path.c_str(), path.c_str(), systemReason(error).c_str()));
      return false;
    }
    deleteFile(companionBase + ".dbt");
    deleteFile(companionBase + ".dbv");
  }

  // Memo, variable-length text and binary number fields add flags to the
  // version byte; the first two name a companion file, made here empty so
  // that the table opens.
  std::uint8_t version = 0x03;
  for (const FieldSpec& f : checked) {
    if (f.type == "M") version |= 0x80;
    if (f.type == "V") version |= 0x10;
    if (f.type == "2" || f.type == "4" || f.type == "8") version |= 0x20;
  }

  const std::vector<std::uint8_t> bytes = newTableBytes(version, checked);
  bool made = false, ok = false;
  int error = 0;
  {
    // A break between making the file and writing its header would leave a
    // file that is no table: the break waits for the header.
    DeferBreaks wholeHeader;
    File file = File::open(path, File::Mode::Create);
    made = file.isOpen();
    ok = made && file.writeAt(0, bytes.data(), bytes.size());
    error = file.lastErrno();
    for (std::string_view extension : {".dbt", ".dbv"}) {
      if (!ok || (version & (extension == ".dbt" ? 0x80 : 0x10)) == 0) continue;
      const File companion = File::open(companionBase + std::string(extension), File::Mode::Create);
      ok = companion.isOpen();
      error = companion.lastErrno();
    }
    file.close();
    if (made && !ok) deleteFile(path);
  }
  if (!made) {
    alert_.raise(err::kCreate,
                 formatText("create error;%s: %s", path.c_str(), systemReason(error).c_str()));
    return false;
  }
  if (!ok) {
    alert_.raise(err::kWrite,
                 formatText("write error;%s: %s", path.c_str(), systemReason(error).c_str()));
    return false;
  }
  return true;
}

int Tables::makeInFreeArea(const char* command, std::string_view name,
                           const std::vector<FieldSpec>& fields) {
  const int area = freeArea();
  if (area == 0) {
    alert_.raise(err::kNoTable, formatText("%s:;no free work area", command));
    return 0;
  }
  if (!create(name, fields)) return 0;
  setArea(area, Table::open(name, alert_));
  if (!areas_[area]) {
    alert_.raise(err::kNoTable, formatText("%s:;cannot open target database '%.*s' exclusively",
                                           command, static_cast<int>(name.size()), name.data()));
    return 0;
  }
  return area;
}

void Tables::createStructure(std::string_view name) {
  close();
  if (create(name, structureTableFields())) use(name);
}

void Tables::copyStructure(std::string_view name) {
  Table* source = table();
  if (!source) {
    alert_.raise(err::kNoTable, formatText("%s:;area has no database in use", "COPY STRUCT EXTE"));
    return;
  }
  const int area = makeInFreeArea("COPY STRUCT EXTE", name, structureTableFields());
  if (area == 0) return;
  Table* target = areas_[area].get();
  for (int i = 1; i <= source->fieldCount(); ++i) {
    const FieldInfo& f = *source->field(i);
    if (!target->append()) break;
    target->replaceText(1, f.name);
    target->replaceText(2, std::string_view(&f.type, 1));
    const bool character = f.type == 'C';
    target->replaceNumber(3, character ? f.width % 256 : f.width);
    target->replaceNumber(4, character ? f.width / 256 : f.decimals);
  }
  closeArea(area);
}

void Tables::createFrom(std::string_view name, std::string_view structureName) {
  use(structureName);
  Table* source = table();
  if (!source) {
    alert_.raise(err::kNoTable,
                 formatText("%s:;cannot open source database '%.*s'", "CREATE FROM",
                            static_cast<int>(structureName.size()), structureName.data()));
    return;
  }
  const int namePos = source->fieldPosition("FIELD_NAME");
  const int typePos = source->fieldPosition("FIELD_TYPE");
  const int lengthPos = source->fieldPosition("FIELD_LEN");
  const int decimalsPos = source->fieldPosition("FIELD_DEC");
  std::vector<FieldSpec> fields;
  for (std::uint32_t r = 1; r <= source->recordCount(); ++r) {
    source->goRecord(r);
    FieldSpec f;
    if (namePos) f.name = upper(alltrim(source->raw(namePos)));
    if (typePos) {
      std::string type = alltrim(source->raw(typePos));
      if (!type.empty()) f.type = upper(type.substr(0, 1));
    }
    const int length = lengthPos ? wholeNumber(source->getNumber(lengthPos)) : 0;
    const int decimals = decimalsPos ? wholeNumber(source->getNumber(decimalsPos)) : 0;
    if (f.type == "C") {
      f.width = decimals * 256 + length;
    } else {
      f.width = length;
      f.decimals = decimals;
    }
    fields.push_back(std::move(f));
  }
  close();
  if (create(name, fields)) use(name);
}

}  // namespace platform
