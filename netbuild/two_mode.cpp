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
//
// matrix.txt is made ahead: while matrix2.txt's blocks are written, the
// same blocks go after the header bytes into a file of a temporary name
// beside it, which then only has to be given the name, instead of a second
// pass over the 240 MB of a large map. It is taken only when everything is
// sound; else it is removed and matrix.txt is made as the steps above say,
// with the same alerts.
#include <memory>
#include <string>

#include "netbuild/netbuild.h"
#include "netbuild/values.h"
#include "platform/io/deletion.h"
#include "platform/io/leftovers.h"
#include "platform/io/made_ahead.h"
#include "platform/io/written_marks.h"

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

// The name of a file while it is made ahead: the process's own, so that it
// meets neither the spool file (trellmap.<pid>) nor a file of the user's.
std::string aheadName(const char* file) { return platform::temporaryName(kProgramName, file); }

// The header lines through the line command, to every channel that is on.
void writeHeaderLines(platform::Runtime& rt, const std::vector<std::string>& lines) {
  for (const std::string& text : lines) rt.channels.line(text);
  rt.channels.line(std::vector<platform::Value>{});
}

}  // namespace

void writeTwoModeFile(platform::Runtime& rt, RunState& state) {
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
  // The square tables copy matrix.dbf, as the counting wrote it, into
  // matrix2.dbf: the kernel copies it meanwhile, beside the files below.
  if (known)
    state.matrixCopy = platform::MadeAhead::startCopy(aheadName(kMatrix2DbfAhead), "matrix.dbf");
  const std::vector<std::string> header = {
      "*Vertices " + numberText(vvert) + " " + numberText(vrow), "*Matrix "};
  std::string headerBytes;
  for (const std::string& text : header) headerBytes += "\n" + text;
  headerBytes += "\n";
  std::unique_ptr<platform::MadeAhead> ahead =
      platform::MadeAhead::start(aheadName(kMatrixTxtAhead), headerBytes);
  const bool copied = platform::copyToText(rt.tables, rt.channels, rt.alert, "matrix2.txt",
                                           known ? &rows : nullptr, ahead.get());

  platform::deleteFile("matrix.txt");
  // Taken when every write of both files succeeded and matrix2.txt still
  // holds them.
  const bool taken = ahead && copied && platform::writtenMark("matrix2.txt") != 0 &&
                     ahead->bodySize() == platform::fileSize("matrix2.txt") &&
                     ahead->takeAs("matrix.txt");
  ahead.reset();
  if (taken) {
    // The channel as the steps below leave it: no file, off; the lines
    // still reach the console and the printer channel when they are on.
    rt.channels.setAlternate("");
    writeHeaderLines(rt, header);
  } else {
    rt.channels.setAlternate("matrix.txt");
    rt.channels.setAlternateOn(true);
    writeHeaderLines(rt, header);
    rt.channels.setAlternate("");  // closes matrix.txt and switches the channel off
    platform::appendFile("matrix2.txt", "matrix.txt", true, rt.alert);
  }
  rt.tables.closeAll();
  showProgressScreen(rt.console);
}

}  // namespace netbuild
