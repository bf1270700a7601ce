// The procedure trellmap: the phases of one run in their order, and the two
// ends that the program reaches (the normal end and the zero-column stop).
#include <string>

#include "netbuild/netbuild.h"

namespace netbuild {

void trellmap(platform::Runtime& rt) {
  RunState state;
  // The error alert tells the user which step of the run failed.
  auto step = [&rt](const char* what) { rt.alert.setWhere(std::string("trellmap, ") + what); };
  step("opening dialogue");
  openingDialogue(rt);
  step("place numbering");
  numberPlaces(rt, state);
  step("occurrence counting");
  countOccurrences(rt, state);
  step("two-mode network file");
  writeTwoModeFile(rt, state);
  step("square tables");
  makeSquareTables(rt, state);
  step("column statistics");
  if (computeColumnStatistics(rt, state) == Flow::Stopped) return;
  step("co-occurrence matrix");
  fillCooccurrences(rt, state);
  step("cosine matrix");
  fillCosines(rt, state);
  step("one-mode network files");
  writeOneModeFiles(rt, state);
  step("closing");
  rt.clearAll();
}

bool cosineWanted(platform::Runtime& rt) {
  auto vcos = rt.vars.peek("vcos");
  return vcos && vcos->isText() && platform::beginsWith(vcos->text, "y");
}

}  // namespace netbuild
