// The cosine matrix and its two means, when the cosine was asked for: every
// cell K[i][j] = CO[i][j] / sqrt(S2[i] * S2[j]) (0 when a sum of squares is
// not positive), the diagonal written as 0; `vmean` is the mean of the lower
// triangle and `vmean2` the same without the zeros, both from the computed
// (unrounded) cosines in row order.
//
// Field names are resolved once, the statistics row is read once and
// coocc.dbf once per row, instead of for every cell; none of them changes
// during the phase. cosine.dbf, though, goes to row i again for every cell,
// as the procedure has it: every cell is then a write-back of its own, and
// the table's change counter ends as the procedure leaves it.
#include <algorithm>
#include <string_view>
#include <vector>

#include "netbuild/netbuild.h"
#include "netbuild/parallel.h"
#include "netbuild/values.h"

namespace netbuild {

using platform::Number;

namespace {

// CO / sqrt(S2[i] * S2[j]) with the runtime's arithmetic (its division by
// zero gives 0); only the value is kept, the decimals go with the field.
double cosine(double cooccurrence, double squaresI, double squaresJ) {
  const Number root = platform::squareRoot(platform::multiply({squaresI, 0, 0}, {squaresJ, 0, 0}), 6);
  return platform::divide({cooccurrence, 0, 0}, root, 6).value;
}

// The two sums and the count of the means, in the order of the cells.
struct Means {
  double vmean = 0, vmean2 = 0, vmeancount = 0;
  void add(double h3) {
    vmean += h3;
    if (h3 > 0) {
      vmean2 += h3;
      vmeancount += 1;
    }
  }
};

// Cells whose values and texts are made at a time, on a few threads.
constexpr std::size_t kBatchCells = std::size_t{1} << 18;
constexpr std::size_t kCellsPerThread = 16384;

// The cells when every name is a field of all three tables. The cosines of a
// batch of rows and their field texts are made on several threads; the
// sums, the reads and every move and write stay here, in the procedure's
// order. coocc.dbf is only read in this phase (reading it shows nothing and
// changes nothing), so its rows are read a batch ahead of the writes.
void fillFoundCells(platform::Tables& t, int n, const std::vector<int>& inCoocc,
                    const std::vector<int>& inCosine, const std::vector<double>& squares,
                    Means& means) {
  t.select(3);
  std::vector<int> width(n + 1), decimals(n + 1);
  int stride = 1;
  for (int c = 1; c <= n; ++c) {
    const platform::FieldInfo* f = t.field(inCosine[c]);
    width[c] = f->width;
    decimals[c] = f->decimals;
    stride = std::max(stride, f->width);
  }
  const auto columns = static_cast<std::size_t>(n);
  const auto step = static_cast<std::size_t>(stride);
  const std::size_t rowsPerBatch = std::max<std::size_t>(1, batchOf(kBatchCells) / columns);
  std::vector<double> co, h3;
  std::vector<char> texts, made;
  for (std::size_t first = 1; first <= columns; first += rowsPerBatch) {
    const std::size_t rows = std::min(rowsPerBatch, columns + 1 - first);
    const std::size_t cells = rows * columns;
    co.resize(cells);
    t.select(2);
    for (std::size_t r = 0; r < rows; ++r) {
      t.go(static_cast<double>(first + r));
      for (int c2 = 1; c2 <= n; ++c2) co[r * columns + c2 - 1] = t.getNumber(inCoocc[c2]);
    }
    h3.resize(cells);
    made.resize(cells);
    texts.resize(cells * step);
    inParallel(cells, kCellsPerThread, [&](std::size_t from, std::size_t to) {
      std::size_t c1 = first + from / columns, c2 = 1 + from % columns;
      for (std::size_t i = from; i < to; ++i) {
        const double vm1 = squares[c1], vm2 = squares[c2];
        h3[i] = (vm1 > 0 && vm2 > 0) ? cosine(co[i], vm1, vm2) : 0.0;
        made[i] = platform::formatFixed(c1 == c2 ? 0.0 : h3[i], width[c2], decimals[c2],
                                        texts.data() + i * step);
        if (++c2 > columns) {
          c2 = 1;
          ++c1;
        }
      }
    });
    t.select(3);
    for (std::size_t r = 0, i = 0; r < rows; ++r) {
      const std::size_t c1 = first + r;
      for (int c2 = 1; c2 <= n; ++c2, ++i) {
        means.add(h3[i]);
        t.go(static_cast<double>(c1));
        const std::string_view text(texts.data() + i * step, static_cast<std::size_t>(width[c2]));
        if (!made[i] || !t.replaceNumberText(inCosine[c2], text))
          t.replaceNumber(inCosine[c2], c1 == static_cast<std::size_t>(c2) ? 0.0 : h3[i]);
      }
    }
  }
}

}  // namespace

void fillCosines(platform::Runtime& rt, RunState& state) {
  if (!cosineWanted(rt)) return;
  platform::Tables& t = rt.tables;
  const int decimals = rt.decimals;
  t.select(3);
  t.use("cosine");
  t.select(2);
  t.use("coocc");
  t.select(1);
  t.use("matrix2");
  t.go(t.recCount());  // the statistics row
  t.select(2);

  // Field j of coocc.dbf names column j in all three tables: resolve each
  // name once in each table.
  const std::vector<std::string> names = fieldNames(t);
  const int n = static_cast<int>(names.size()) - 1;
  const std::vector<int> inCoocc = positionsOf(t, names);
  t.select(1);
  const std::vector<int> inMatrix = positionsOf(t, names);
  t.select(3);
  const std::vector<int> inCosine = positionsOf(t, names);

  auto read = [&t](int position, const std::string& name) {
    return position ? t.getNumber(position) : t.get(name).number.value;
  };
  // The statistics row does not change during the phase: its sums of
  // squares are read once. A name that matrix2.dbf lacks is read again
  // wherever the procedure reads it, for the missing-field alert.
  t.select(1);
  std::vector<double> squares(n + 1, 0.0);
  for (int c = 1; c <= n; ++c)
    if (inMatrix[c]) squares[c] = t.getNumber(inMatrix[c]);
  auto sumOfSquares = [&](int c) {
    t.select(1);
    return inMatrix[c] ? squares[c] : t.get(names[c]).number.value;
  };

  Means means;
  bool allFound = n > 0;
  for (int c = 1; c <= n; ++c) allFound = allFound && inCoocc[c] && inMatrix[c] && inCosine[c];
  if (allFound) {
    fillFoundCells(t, n, inCoocc, inCosine, squares, means);
  } else {
    // Names that a table lacks: every read and write in turn, for their
    // alerts in the procedure's order.
    for (int c1 = 1; c1 <= n; ++c1) {
      const double vm1 = sumOfSquares(c1);
      // coocc.dbf is only read here: one move to row i serves the row.
      t.select(2);
      t.go(c1);
      for (int c2 = 1; c2 <= n; ++c2) {
        t.select(2);
        const double h2a = read(inCoocc[c2], names[c2]);
        const double vm2 = sumOfSquares(c2);
        t.select(3);
        t.go(c1);
        double h3 = (vm1 > 0 && vm2 > 0) ? cosine(h2a, vm1, vm2) : 0.0;
        means.add(h3);
        if (c1 == c2) h3 = 0;
        if (inCosine[c2]) {
          t.replaceNumber(inCosine[c2], h3);
        } else {
          t.replace(names[c2], platform::Value::numeric(Number{h3, decimals, 0}));
        }
      }
    }
  }
  t.select(2);
  state.vmean = platform::divide(Number{means.vmean, decimals, 0},
                                 Number{static_cast<double>(n) * (n - 1), 0, 0}, decimals);
  state.vmean2 =
      platform::divide(Number{means.vmean2, decimals, 0}, Number{means.vmeancount, 0, 0}, decimals);
}

}  // namespace netbuild
