// The procedure trellmap: the phases of one run in their order, and the two
// ends that the program reaches (the normal end and the zero-column stop).
#include "netbuild/netbuild.h"

namespace netbuild {

void trellmap(platform::Runtime& rt) {
  RunState state;
  openingDialogue(rt);
  numberPlaces(rt, state);
  countOccurrences(rt);
  writeTwoModeFile(rt);
  makeSquareTables(rt, state);
  if (computeColumnStatistics(rt, state) == Flow::Stopped) return;
  fillCooccurrences(rt, state);
  fillCosines(rt, state);
  writeOneModeFiles(rt, state);
  rt.clearAll();
}

bool cosineWanted(platform::Runtime& rt) {
  auto vcos = rt.vars.peek("vcos");
  return vcos && vcos->isText() && platform::beginsWith(vcos->text, "y");
}

}  // namespace netbuild
