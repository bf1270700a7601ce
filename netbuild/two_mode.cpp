// The two-mode network file: the occurrence table as fixed-width text
// (matrix2.txt) and the Pajek file matrix.txt made of a header and those
// rows, then the progress screen. matrix.txt, byte for byte:
//
//   LF "*Vertices " vvert " " vrow      vvert = documents + places
//   LF "*Matrix "                       (trailing blank)
//   LF                                  the line command with no items
//   the bytes of matrix2.txt            D rows of N cells, each ending CR LF
//
// The header lines come from the line command on the alternate channel,
// which writes its line feed in front of each line.
#include "netbuild/netbuild.h"
#include "netbuild/values.h"

namespace netbuild {

namespace {

using platform::Number;

// Shown once both files are complete and on the disk: from here on the user
// may break off the run and still use matrix.txt.
void showProgressScreen(platform::Console& console) {
  console.clear();
  console.writeAt(7, 1, "The computer is constructing the co-occurrence matrix. ");
  console.writeAt(8, 1, "This may take a long time in the case of many variables.");
  console.writeAt(10, 1, "One can interrupt with Ctrl-Break in order to generate   ");
  console.writeAt(11, 1, "the co-occurrence matrix using matrix.txt in Pajek. ");
  console.writeAt(13, 1, "Otherwise, one can also leave this program unattended.");
}

}  // namespace

void writeTwoModeFile(platform::Runtime& rt, const RunState& state) {
  rt.tables.select(1);
  rt.tables.use("words");
  const Number vcol = recordCount(rt.tables);
  rt.tables.select(2);
  rt.tables.use("matrix");
  const Number vrow = recordCount(rt.tables);
  const Number vvert = platform::add(vrow, vcol);
  rt.vars.assign("vcol", platform::Value::numeric(vcol));
  rt.vars.assign("vrow", platform::Value::numeric(vrow));
  rt.vars.assign("vvert", platform::Value::numeric(vvert));

  // While matrix.dbf holds the counts as the run wrote them, its lines are
  // made from them instead of from reading the table back.
  const Occurrences* known = state.known.matrix(rt.tables);
  platform::NumberRows rows;
  if (known) rows = {known->rowStart, known->cellField, known->cellValue};
  platform::copyToText(rt.tables, rt.channels, rt.alert, "matrix2.txt", known ? &rows : nullptr);

  platform::deleteFile("matrix.txt");
  rt.channels.setAlternate("matrix.txt");
  rt.channels.setAlternateOn(true);
  rt.channels.line("*Vertices " + numberText(vvert) + " " + numberText(vrow));
  rt.channels.line("*Matrix ");
  rt.channels.line(std::vector<platform::Value>{});
  rt.channels.setAlternate("");  // closes matrix.txt and switches the channel off

  platform::appendFile("matrix2.txt", "matrix.txt", true, rt.alert);
  rt.tables.closeAll();
  showProgressScreen(rt.console);
}

}  // namespace netbuild
