#include "netbuild/occurrences.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/io/written_marks.h"

namespace netbuild {

namespace {
constexpr std::string_view kZeroCell = "     0";  // N(6,0)
}  // namespace

double squared(double a) { return platform::power({a, 0, 0}, {2, 0, 0}, 0).value; }

namespace {

// A non-zero cell of a document row, taken in record order and within its
// row in field order: the column's sums grow in record order.
void addDocumentCell(Occurrences& o, int p, double a) {
  o.documentSums[p] += a;
  o.documentSquares[p] += squared(a);
  o.cellField.push_back(static_cast<std::uint16_t>(p));
  o.cellValue.push_back(a);
}

Occurrences emptyOccurrences(int fields) {
  Occurrences o;
  o.fields = fields;
  o.documentSums.assign(fields + 1, 0.0);
  o.documentSquares.assign(fields + 1, 0.0);
  o.lastRecord.assign(fields + 1, 0.0);
  o.rowStart.push_back(0);
  return o;
}

}  // namespace

Occurrences readOccurrences(platform::Tables& t) {
  Occurrences o = emptyOccurrences(t.fieldCount());
  const std::uint32_t records = t.recCount();
  t.goTop();
  while (!t.eof()) {
    const bool documentRow = t.recno() < records;
    for (int p = 1; p <= o.fields; ++p) {
      // Most cells are an explicit 0, told by their text at half the cost
      // of reading them as numbers; a zero adds nothing to any sum.
      if (t.rawField(p) == kZeroCell) continue;
      double a = t.getNumber(p);
      if (a == 0.0) continue;
      if (documentRow)
        addDocumentCell(o, p, a);
      else
        o.lastRecord[p] = a;
    }
    if (documentRow) o.rowStart.push_back(static_cast<std::uint32_t>(o.cellField.size()));
    t.skip();
  }
  return o;
}

void KnownCounts::matrixMade() {
  *this = KnownCounts{};
  matrixMark_ = platform::writtenMark("matrix.dbf");
}

void KnownCounts::countingDone(int fields, std::uint32_t rows) {
  std::vector<Write> log = std::move(log_);
  log_ = {};
  if (matrixMark_ == 0 || platform::writtenMark("matrix.dbf") != matrixMark_) {
    matrixMark_ = 0;
    return;
  }
  for (const Write& w : log) {
    if (w.row == 0 || w.row > rows || w.field == 0 || w.field > fields) {
      matrixMark_ = 0;  // not a cell of the table as it ended
      return;
    }
  }
  // The writes row by row, each row's in the order they were made (a
  // counting sort by row keeps that order) ...
  std::vector<std::uint32_t> start(static_cast<std::size_t>(rows) + 2, 0);
  for (const Write& w : log) ++start[w.row + 1];
  for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
  std::vector<Write> byRow(log.size());
  std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
  for (const Write& w : log) byRow[next[w.row]++] = w;
  log = {};
  // ... then each row's in field order, a later write to a cell after an
  // earlier one; a cell holds the value written last.
  counts_ = emptyOccurrences(fields);
  for (std::uint32_t row = 1; row <= rows; ++row) {
    const auto first = byRow.begin() + start[row], last = byRow.begin() + start[row + 1];
    std::stable_sort(first, last, [](const Write& a, const Write& b) { return a.field < b.field; });
    for (auto w = first; w != last; ++w) {
      if (w + 1 != last && (w + 1)->field == w->field) continue;
      if (w->value != 0.0) addDocumentCell(counts_, w->field, w->value);
    }
    counts_.rowStart.push_back(static_cast<std::uint32_t>(counts_.cellField.size()));
  }
  counted_ = true;
}

void KnownCounts::copyMade(bool copyOfKnown) {
  copyMark_ = copyOfKnown ? platform::writtenMark("matrix2.dbf") : 0;
}

const Occurrences* KnownCounts::holding(const platform::Tables& t, const char* file,
                                        std::uint64_t mark, std::uint32_t blankRecords) const {
  if (!counted_ || mark == 0 || platform::writtenMark(file) != mark) return nullptr;
  const std::size_t rows = counts_.rowStart.size() - 1;
  if (!t.used() || t.fieldCount() != counts_.fields || t.recCount() != rows + blankRecords)
    return nullptr;
  return &counts_;
}

const Occurrences* KnownCounts::matrix(const platform::Tables& t) const {
  return holding(t, "matrix.dbf", matrixMark_, 0);
}

const Occurrences* KnownCounts::matrix2(const platform::Tables& t) const {
  return holding(t, "matrix2.dbf", copyMark_, 1);
}

Cooccurrences::Cooccurrences(const Occurrences& o)
    : fields_(o.fields),
      upper_(static_cast<std::size_t>(o.fields) * (o.fields > 0 ? o.fields - 1 : 0) / 2, 0.0),
      diagonal_(static_cast<std::size_t>(o.fields) + 1, 0.0) {
  // Each document row adds the products of its pairs of non-zero cells; a
  // pair's sum thus grows in record order.
  for (std::size_t row = 0; row + 1 < o.rowStart.size(); ++row) {
    for (std::uint32_t a = o.rowStart[row]; a < o.rowStart[row + 1]; ++a) {
      diagonal_[o.cellField[a]] += o.cellValue[a] * o.cellValue[a];
      for (std::uint32_t b = a + 1; b < o.rowStart[row + 1]; ++b)
        upper_[slot(o.cellField[a], o.cellField[b])] += o.cellValue[a] * o.cellValue[b];
    }
  }
}

std::size_t Cooccurrences::slot(int p, int q) const {
  // Row p of the strict upper triangle starts after the rows above it.
  std::size_t i = static_cast<std::size_t>(p - 1), j = static_cast<std::size_t>(q - 1);
  std::size_t n = static_cast<std::size_t>(fields_);
  return i * n - i * (i + 1) / 2 + (j - i - 1);
}

double Cooccurrences::at(int p, int q) const {
  if (p == q) return diagonal_[p];
  if (p > q) std::swap(p, q);
  return upper_[slot(p, q)];
}

}  // namespace netbuild
