// The co-occurrence matrix: for every pair of distinct places i < j, the sum
// over the documents of the product of their counts goes into record i,
// field j of coocc.dbf and into its mirror, record j, field i (the upper cell
// first); the diagonal stays blank.
//
// The sums are a sparse product of the occurrence rows read once by the
// column statistics, not a pass over the table per pair; the cells are
// written pair by pair in the same order as the passes would write them, so
// that coocc.dbf ends byte for byte the same, its change counter included.
#include <vector>

#include "netbuild/netbuild.h"
#include "netbuild/values.h"

namespace netbuild {

using platform::Number;
using platform::Value;

namespace {

// Writes one cell, named like a column of matrix2.dbf, into the current
// record of coocc.dbf.
void writeCell(platform::Tables& t, int position, const std::string& name, double value) {
  if (position) {
    t.replaceNumber(position, value);
  } else {
    t.replace(name, Value::numeric(Number{value, 0, 0}));  // the missing-field alert
  }
}

}  // namespace

void fillCooccurrences(platform::Runtime& rt, const RunState& state) {
  platform::Tables& t = rt.tables;
  const Cooccurrences co(state.occurrences);

  // Column c of matrix2.dbf: its name, the field that name reads there, and
  // the field it names in coocc.dbf.
  t.select(1);
  const std::vector<std::string> names = fieldNames(t);
  const int n = static_cast<int>(names.size()) - 1;
  const std::vector<int> sourceField = positionsOf(t, names);
  t.select(2);
  const std::vector<int> targetField = positionsOf(t, names);

  for (int c1 = 1; c1 <= n; ++c1) {
    for (int c2 = c1 + 1; c2 <= n; ++c2) {
      double vcount = co.at(sourceField[c1], sourceField[c2]);
      t.go(c1);
      writeCell(t, targetField[c2], names[c2], vcount);
      t.go(c2);
      writeCell(t, targetField[c1], names[c1], vcount);
    }
  }
  t.select(1);
  // After its passes over the document rows, matrix2.dbf stands at its end.
  if (n >= 2) t.go(static_cast<double>(t.recCount()) + 1);
}

}  // namespace netbuild
