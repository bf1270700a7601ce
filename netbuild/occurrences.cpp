#include "netbuild/occurrences.h"

#include <string_view>
#include <utility>

namespace netbuild {

namespace {
constexpr std::string_view kZeroCell = "     0";  // N(6,0)
}  // namespace

double squared(double a) { return platform::power({a, 0, 0}, {2, 0, 0}, 0).value; }

Occurrences readOccurrences(platform::Tables& t) {
  Occurrences o;
  o.fields = t.fieldCount();
  o.documentSums.assign(o.fields + 1, 0.0);
  o.documentSquares.assign(o.fields + 1, 0.0);
  o.lastRecord.assign(o.fields + 1, 0.0);
  const std::uint32_t records = t.recCount();
  o.rowStart.push_back(0);
  t.goTop();
  while (!t.eof()) {
    const bool documentRow = t.recno() < records;
    for (int p = 1; p <= o.fields; ++p) {
      // Most cells are an explicit 0, told by their text at half the cost
      // of reading them as numbers; a zero adds nothing to any sum.
      if (t.rawField(p) == kZeroCell) continue;
      double a = t.getNumber(p);
      if (a == 0.0) continue;
      if (!documentRow) {
        o.lastRecord[p] = a;
      } else {
        o.documentSums[p] += a;
        o.documentSquares[p] += squared(a);
        o.cellField.push_back(static_cast<std::uint16_t>(p));
        o.cellValue.push_back(a);
      }
    }
    if (documentRow) o.rowStart.push_back(static_cast<std::uint32_t>(o.cellField.size()));
    t.skip();
  }
  return o;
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
