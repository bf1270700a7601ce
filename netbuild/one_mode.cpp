// The end of a normal run: the scratch files are deleted, coocc.dat and (when
// the cosine was asked for) cosine.dat are written through the printer file
// channel, and the closing report shows the two cosine means and the Pearson
// interval.
//
// A one-mode network file, line by line (every line preceded by CR LF, none
// after the last):
//   *Vertices N
//   i "place key" 0.0 0.0 0.0  x_fact ln(T) y_fact ln(T)     one per place
//   *Matrix
//   v1 v2 ... vN                                              one per row,
//                                                             each value and a blank
// T is the place's total count in matrix.dbf.
#include <vector>

#include "netbuild/netbuild.h"
#include "netbuild/values.h"
#include "platform/files.h"

namespace netbuild {

using platform::Number;

namespace {

// Every column total of matrix.dbf, in one pass (index: field position).
std::vector<double> columnTotals(platform::Tables& t) {
  std::vector<double> totals(t.fieldCount() + 1, 0.0);
  t.goTop();
  while (!t.eof()) {
    for (int p = 1; p < static_cast<int>(totals.size()); ++p) totals[p] += t.getNumber(p);
    t.skip();
  }
  return totals;
}

std::string text(Number n) { return platform::ltrim(platform::str(n)); }

// The vertex lines, the same in both files: place i's total comes from the
// column of matrix.dbf that its varname names.
void writeVertices(platform::Runtime& rt, const std::vector<double>& totals) {
  platform::Tables& t = rt.tables;
  t.select(1);
  t.use("words");
  while (!t.eof()) {
    std::string vword = platform::trim(textOf(t.get("word")));
    Number vrecno{static_cast<double>(t.recno()), 0, 0};
    std::string vword1 = textOf(t.get("varname"));
    t.select(2);
    std::string h = platform::trim(vword1);
    int column = t.fieldPosition(h);
    double total = 0;
    if (column && column < static_cast<int>(totals.size())) {
      total = totals[column];
    } else {
      t.get(h);  // the alert for a field that matrix.dbf lacks
    }
    std::string vsum = text(platform::naturalLog(Number{total, 0, 0}, rt.decimals));
    rt.channels.line(text(vrecno) + " \"" + vword + "\" " + "0.0 0.0 0.0 " + " x_fact " + vsum +
                     " y_fact " + vsum);
    t.select(1);
    t.skip();
  }
}

void writeMatrix(platform::Runtime& rt) {
  platform::Tables& t = rt.tables;
  rt.channels.line("*Matrix ");
  std::vector<int> cells;
  for (int c1 = 1; c1 <= t.fieldCount(); ++c1) cells.push_back(t.fieldPosition(t.fieldName(c1)));
  std::string vline;
  while (!t.eof()) {
    vline.clear();
    for (int cell : cells) {
      vline += platform::alltrim(platform::str(t.get(cell).number));
      vline += ' ';
    }
    rt.channels.line(vline);
    t.skip();
  }
}

void writeNetworkFile(platform::Runtime& rt, const char* table, const char* file,
                      const std::vector<double>& totals) {
  platform::Tables& t = rt.tables;
  t.select(1);
  t.use(table);
  platform::deleteFile(file);
  rt.channels.setPrinterOn(true);
  rt.channels.setPrinter(file);
  rt.channels.line("*Vertices " + text(Number{static_cast<double>(t.recCount()), 0, 0}));
  writeVertices(rt, totals);
  t.select(1);
  t.use(table);
  t.goTop();
  writeMatrix(rt);
  rt.channels.setPrinterOn(false);
}

void showReport(platform::Runtime& rt, const RunState& state) {
  auto figure = [](Number n) { return platform::ltrim(platform::str(n, 6, 3)); };
  platform::Console& con = rt.console;
  con.clear();
  con.writeAt(10, 5, "The mean of the cosine of the lower triangle is  :  " + figure(state.vmean));
  con.writeAt(11, 5, "but when the zeros are not included (cosine > 0) :  " + figure(state.vmean2));
  con.writeAt(13, 5, "Pearson's r = 0 for  " + figure(state.vosrikMin) + " < cosine < " +
                         figure(state.vosrik));
  con.clearRow(16, 5);
}

}  // namespace

void writeOneModeFiles(platform::Runtime& rt, const RunState& state) {
  platform::Tables& t = rt.tables;
  t.closeAll();
  platform::deleteFile("temp*.dbf");
  platform::deleteFile("wftem*.*");

  // The vertex sizes need every place's total count: one pass over
  // matrix.dbf serves both files.
  t.select(2);
  t.use("matrix");
  const std::vector<double> totals = columnTotals(t);

  writeNetworkFile(rt, "coocc", "coocc.dat", totals);
  if (!cosineWanted(rt)) return;
  writeNetworkFile(rt, "cosine", "cosine.dat", totals);
  showReport(rt, state);
}

}  // namespace netbuild
