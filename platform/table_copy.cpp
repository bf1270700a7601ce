// The copy of a table into a new table file: values, not bytes. Every field
// of the copy takes the value of the source field of its name, so that a
// blank numeric field becomes an explicit 0 and a numeric text such as
// "  0005" comes out as "     5".
//
// Most records of the large matrices need nothing of that: when the copy's
// fields line up with the source's one to one, a record's bytes come across
// whole and only the numeric fields whose stored text is not already what
// writing their value gives are written anew, through the same field write.
// When the source's file holds all its records and is read in record
// order, the records go from file to file in runs of about 1 MiB: a run
// whose every field is already as the copy writes it is copied by the
// kernel, any other run is mended in memory and written. A caller that
// knows the source holds every field as the copy writes it (a table that the
// run filled through its own field writes and that no failure has touched)
// says so, and every run is then copied by the kernel without being read.
// The copy's bytes, its alerts and its change counter are those of the
// field-by-field copy.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/alert.h"
#include "platform/canonical_run.h"
#include "platform/io/file.h"
#include "platform/io/made_ahead.h"
#include "platform/table.h"
#include "platform/table_area.h"
#include "platform/table_file.h"
#include "platform/text_format.h"

namespace platform {

namespace {

// One field of the copy and where its value comes from.
struct FieldCopy {
  int from, to;
  bool numbers;  // both numeric: number to number, no Value on the way
  bool texts;    // both not numeric: the stored text
};

// True when every field of the target takes the source field at its own
// place, of the same type, width and decimals at the same offset: the
// records' field bytes then line up one to one.
bool linesUp(const std::vector<FieldCopy>& copies, const Table& source, const Table& target) {
  if (copies.size() != static_cast<std::size_t>(target.fieldCount())) return false;
  for (const FieldCopy& c : copies) {
    const FieldInfo& from = *source.field(c.from);
    const FieldInfo& to = *target.field(c.to);
    if (c.from != c.to || !(c.numbers || c.texts) || from.type != to.type ||
        from.width != to.width || from.decimals != to.decimals || from.offset != to.offset)
      return false;
  }
  return true;
}

// Writes a field of the copy's current record with the value of the
// source's field. Out of the way of the loop that finds the fields.
[[gnu::noinline]] void copyValue(Table& source, Table& target, int position) {
  target.replaceNumber(position, source.getNumber(position));
}

}  // namespace

// The records of `source`, in record order, appended to the empty `target`
// whose fields line up with them, run by run; `numericFields` are the
// target's numeric fields, which `canonical` tests. Each record counts two
// record writes, its append and its write-back, as the field-by-field copy
// counts them; a run that fails to reach the file is reported, and the
// header will not count it. `asWritten`: every record is known to be as the
// copy writes it, so none is read.
void Tables::copyRecordsInRuns(Table& source, Table& target, const CanonicalRun& canonical,
                               const std::vector<int>& numericFields, bool asWritten,
                               MadeAhead* madeAhead) {
  if (!target.cache_.release()) target.reportWriteFailure();
  const std::size_t length = target.recordLength_;
  const std::uint32_t count = source.recordCount();
  const std::uint32_t fit = target.roomFor(count);
  const std::size_t perRun = std::max<std::size_t>(1, kRecordRunBytes / length);
  if (asWritten && madeAhead && fit == count && target.takeCopyMadeAhead(source, fit, *madeAhead)) {
    target.takeWritten(fit, fit, count, 2);
    source.goEnd();
    return;
  }
  std::vector<char> run(asWritten ? 0
                                   : std::min<std::size_t>(perRun, std::max<std::uint32_t>(fit, 1)) *
                                             length +
                                         kCellTextSlack);
  std::uint32_t firstLost = fit;
  for (std::uint32_t first = 0; first < fit;) {
    const auto records = static_cast<std::uint32_t>(std::min<std::size_t>(perRun, fit - first));
    const std::size_t bytes = records * length;
    const std::int64_t from = source.headerLength_ + static_cast<std::int64_t>(first) * length;
    const std::int64_t to = target.headerLength_ + static_cast<std::int64_t>(first) * length;
    bool asStored = true;
    if (!asWritten) {
      const ReadResult got = source.file_.readExpected(from, run.data(), bytes);
      // What the file does not hold reads as blanks, as the cache reads it.
      std::memset(run.data() + got.bytes, ' ', bytes - got.bytes);
      if (!got.ok()) source.reportReadFailure();
      asStored = got.bytes == bytes;
      for (std::size_t r = 0; r < records; ++r) {
        char* record = run.data() + r * length;
        // The copy's deletion flag stays blank.
        asStored = asStored && record[0] == ' ';
        record[0] = ' ';
        canonical.forEachOdd(record, [&](std::size_t i) {
          const FieldLayout& f = target.slots_[numericFields[i] - 1];
          char* text = record + f.offset;
          double value;
          if (!readCellText(text, f.width, value)) value = parseFieldNumber(text, f.width);
          target.storeNumber(f, value, text);
          asStored = false;
        });
      }
    }
    const bool written = asStored ? target.file_.copyFrom(source.file_, from, to, bytes)
                                  : target.file_.writeAt(to, run.data(), bytes);
    if (!written) {
      firstLost = std::min(firstLost, first);
      target.reportWriteFailure();
    }
    first += records;
  }
  target.takeWritten(fit, firstLost, count, 2);
  source.goEnd();
}

void Tables::copyTo(std::string_view name, bool sourceAsWritten, MadeAhead* madeAhead) {
  Table* source = table();
  if (!source) {
    alert_.raise(err::kNoTable, formatText("%s:;area has no database in use", "COPY TO"));
    return;
  }
  std::vector<FieldSpec> fields;
  for (int i = 1; i <= source->fieldCount(); ++i) {
    const FieldInfo& f = *source->field(i);
    fields.push_back({f.name, std::string(1, f.type), f.width, f.decimals});
  }
  const int area = makeInFreeArea("COPY TO", name, fields);
  if (area == 0) return;
  Table* target = areas_[area].get();

  std::vector<FieldCopy> copies;
  for (int to = 1; to <= target->fieldCount(); ++to) {
    const int from = source->fieldPosition(target->field(to)->name);
    if (from == 0) continue;
    const bool fromNumeric = source->slots_[from - 1].numeric;
    const bool toNumeric = target->slots_[to - 1].numeric;
    copies.push_back({from, to, fromNumeric && toNumeric, !fromNumeric && !toNumeric});
  }
  const bool wholeRecords = !copies.empty() && linesUp(copies, *source, *target);
  // The numeric fields, whose stored text may not be their value's text.
  std::vector<int> numericFields;
  std::vector<CanonicalRun::Field> numericBytes;
  for (const FieldCopy& c : copies) {
    if (!c.numbers) continue;
    const FieldInfo& f = *target->field(c.to);
    numericFields.push_back(c.to);
    numericBytes.push_back({static_cast<std::size_t>(f.offset), f.width, f.decimals});
  }
  const CanonicalRun canonical(numericBytes, target->recordLength_);
  // The bytes after the deletion flag, which stays blank in the copy.
  const std::size_t fieldBytes = target->recordLength_ - 1;
  // Straight from the file when it holds every record as the area sees it.
  if (wholeRecords && !source->index_ && !source->view_.changed && !source->cache_.hasChanges() &&
      source->cache_.firstLostRecord() >= source->recordCount() && target->recordCount() == 0) {
    copyRecordsInRuns(*source, *target, canonical, numericFields, sourceAsWritten, madeAhead);
    closeArea(area);
    return;
  }

  for (source->goTop(); !source->eof(); source->skip()) {
    if (!target->append()) break;
    if (wholeRecords) {
      char* record = target->current();
      std::memcpy(record + 1, source->current() + 1, fieldBytes);
      canonical.forEachOdd(record, [&](std::size_t i) { copyValue(*source, *target, numericFields[i]); });
      // To be written back and counted, as the field writes make it.
      target->view_.changed = true;
      continue;
    }
    for (const FieldCopy& c : copies) {
      if (c.numbers)
        target->replaceNumber(c.to, source->getNumber(c.from));
      else if (c.texts)
        target->replaceText(c.to, source->raw(c.from));
      else
        target->replace(c.to, source->get(c.from));
    }
  }
  if (!source->eof()) source->goEnd();
  closeArea(area);
}

}  // namespace platform
