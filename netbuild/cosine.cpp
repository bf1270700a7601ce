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
#include <vector>

#include "netbuild/netbuild.h"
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

  double vmean = 0, vmean2 = 0, vmeancount = 0;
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
      vmean += h3;
      if (h3 > 0) {
        vmean2 += h3;
        vmeancount += 1;
      }
      if (c1 == c2) h3 = 0;
      if (inCosine[c2]) {
        t.replaceNumber(inCosine[c2], h3);
      } else {
        t.replace(names[c2], platform::Value::numeric(Number{h3, decimals, 0}));
      }
    }
  }
  t.select(2);
  state.vmean = platform::divide(Number{vmean, decimals, 0},
                                 Number{static_cast<double>(n) * (n - 1), 0, 0}, decimals);
  state.vmean2 = platform::divide(Number{vmean2, decimals, 0}, Number{vmeancount, 0, 0}, decimals);
}

}  // namespace netbuild
