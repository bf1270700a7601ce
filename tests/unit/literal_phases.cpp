/*
 * Column statistics, co-occurrence counts and cosines over the runtime's work areas.
 * computeColumnStatistics sums each field over the records and sums its squares. It stops with
 * clearAll when a column's square sum is zero. Otherwise it writes the square sum into the last
 * record and keeps the two largest and two smallest normalised sums for vosrik and vosrikMin.
 * fillCooccurrences sums the products of every field pair over all records but the last and writes
 * them symmetrically into area 2. When vcos begins with "y", fillCosines divides each
 * co-occurrence in coocc by the root of the product of the two columns' values in matrix2's last
 * record and stores the means.
 */
#include "tests/unit/literal_phases.h"

#include <functional>
#include <string>

#include "netbuild/values.h"

namespace literal {

using netbuild::Flow;
using netbuild::numberOf;
using netbuild::RunState;
using platform::Number;
using platform::Tables;
using platform::Value;

namespace {

const Number kZero{0, 0, 0};
const Number kOne{1, 0, 0};

// `&name` in a callback: the field named at run time, in the current record.
// The name is taken when the evaluation is set up; a name that the table
// lacks is read by name each time, which shows the missing-field alert.
std::function<Number()> fieldNamed(Tables& t, const std::string& name) {
  const int position = t.fieldPosition(name);
  return [&t, name, position] { return numberOf(position ? t.get(position) : t.get(name)); };
}

}  // namespace

Flow computeColumnStatistics(platform::Runtime& rt, RunState& state) {
  Tables& t = rt.tables;
  const int decimals = rt.decimals;
  Number h1 = kZero, h2 = kZero, h3 = kZero, h4 = kZero, h5 = kZero, vh = kZero;
  int c1 = 1;
  while (c1 <= t.fieldCount()) {
    const std::string h = t.fieldName(c1);
    h3 = kZero;
    auto cell = fieldNamed(t, h);
    t.eval([&] { h3 = platform::add(h3, cell()); });
    vh = kZero;
    cell = fieldNamed(t, h);
    t.eval([&] { vh = platform::add(vh, platform::power(cell(), Number{2, 0, 0}, decimals)); });
    // A zero square sum means an all-zero column, whose normalised sum would need a division by
    // zero.
    if (vh.value == 0) {
      rt.clearAll();
      return Flow::Stopped;
    }
    // Example: a column of 1, 1, 0 has sum 2 and square sum 2, so h3 = 2/√2 ≈ 1.414.
    h3 = platform::divide(h3, platform::squareRoot(vh, decimals), decimals);
    if (c1 == 1) {
      h1 = h3;
      h4 = h3;
    } else if (c1 == 2) {
      h2 = h3;
      h5 = h3;
    } else {
      // The smaller of h1 and h2 is replaced when h3 exceeds it, so the pair holds the two largest
      // values. For example, h1=3, h2=5 and h3=4 give h1=4.
      if (h1.value <= h2.value) {
        if (h3.value > h1.value) h1 = h3;
      } else if (h3.value > h2.value) {
        h2 = h3;
      }
      // The larger of h4 and h5 is replaced when h3 is below it, so the pair holds the two
      // smallest values.
      if (h4.value <= h5.value) {
        if (h3.value < h5.value) h5 = h3;
      } else if (h3.value < h4.value) {
        h4 = h3;
      }
    }
    // The square sum goes into the last record, and goTop rewinds for the next column's
    // evaluation.
    t.goBottom();
    t.replace(h, Value::numeric(vh));
    c1 = c1 + 1;
    t.goTop();
  }
  // The product of the two largest normalised sums over vn; vosrikMin does the same with the two
  // smallest.
  state.vosrik = platform::divide(platform::multiply(h1, h2), state.vn, decimals);
  state.vosrikMin = platform::divide(platform::multiply(h4, h5), state.vn, decimals);
  return Flow::Continue;
}

void fillCooccurrences(platform::Runtime& rt) {
  Tables& t = rt.tables;
  int c1 = 1, c2 = 1;
  Number vcount = kZero;
  while (c1 <= t.fieldCount()) {
    vcount = kZero;
    const std::string h1 = t.fieldName(c1);
    c2 = 1;
    while (c2 <= t.fieldCount()) {
      const std::string h2 = t.fieldName(c2);
      if (c1 < c2) {
        vcount = kZero;
        auto left = fieldNamed(t, h1), right = fieldNamed(t, h2);
        // The condition leaves out the last record, which is not counted as a document.
        t.eval([&] { vcount = platform::add(vcount, platform::multiply(left(), right())); },
               [&t] { return t.recno() < t.recCount(); });
        // Area 2 gets the count at record c1, column h2 and at record c2, column h1, which makes
        // the table symmetric; the diagonal is never written here.
        t.select(2);
        t.go(c1);
        t.replace(h2, Value::numeric(vcount));
        t.go(c2);
        t.replace(h1, Value::numeric(vcount));
        t.select(1);
      }
      vcount = kZero;
      c2 = c2 + 1;
    }
    c1 = c1 + 1;
  }
}

void fillCosines(platform::Runtime& rt, RunState& state) {
  const Value vcos = rt.vars.read("vcos");
  if (!(vcos.isText() && platform::beginsWith(vcos.text, "y"))) return;
  Tables& t = rt.tables;
  const int decimals = rt.decimals;
  t.select(3);
  t.use("cosine");
  t.select(2);
  t.use("coocc");
  int c1 = 1;
  t.select(1);
  t.use("matrix2");
  // The last record of matrix2 holds the per-column values read below as vm1 and vm2.
  t.go(t.recCount());
  Number vmean = kZero, vmean2 = kZero, vmeancount = kZero;
  t.select(2);
  while (c1 <= t.fieldCount()) {
    int c2 = 1;
    const std::string h1 = t.fieldName(c1);
    t.select(1);
    const Number vm1 = numberOf(t.get(h1));
    t.select(2);
    while (c2 <= t.fieldCount()) {
      t.go(c1);
      const std::string h2 = t.fieldName(c2);
      const Number h2a = numberOf(t.get(h2));
      t.select(1);
      const Number vm2 = numberOf(t.get(h2));
      t.select(3);
      t.go(c1);
      Number h3 = kZero;
      // A cosine is computed only when both column values are positive. For example, h2a=2, vm1=2
      // and vm2=8 give 2/√16 = 0.5.
      if (vm1.value > 0 && vm2.value > 0)
        h3 = platform::divide(h2a, platform::squareRoot(platform::multiply(vm1, vm2), decimals),
                              decimals);
      // vmean includes the diagonal value before it is zeroed, while vmean2 averages only the
      // positive cosines.
      vmean = platform::add(vmean, h3);
      if (h3.value > 0) {
        vmean2 = platform::add(vmean2, h3);
        vmeancount = platform::add(vmeancount, kOne);
      }
      if (c1 == c2) h3 = kZero;
      t.replace(h2, Value::numeric(h3));
      t.select(2);
      c2 = c2 + 1;
    }
    c1 = c1 + 1;
  }
  const Number fields{static_cast<double>(t.fieldCount()), 0, 0};
  // Divides by n(n−1), the number of ordered pairs of distinct fields.
  state.vmean = platform::divide(vmean, platform::multiply(fields, platform::subtract(fields, kOne)),
                                 decimals);
  state.vmean2 = platform::divide(vmean2, vmeancount, decimals);
}

}  // namespace literal
