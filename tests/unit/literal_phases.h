// The phases after the square tables as the procedure states them, statement
// by statement, on the same runtime: two record evaluations per column for
// the statistics, one evaluation per pair of places (under the condition that
// the record number is below the record count) for the co-occurrences, and
// the cell-by-cell cosine loop. Slow by design; the tests run it beside the
// real phases and compare every byte that the two leave on disk. (The square
// tables themselves are made statement by statement by the real phase.)
#pragma once

#include "netbuild/netbuild.h"

namespace literal {

// On a zero column: clear all and Stopped (without the message screen).
netbuild::Flow computeColumnStatistics(platform::Runtime& rt, netbuild::RunState& state);
void fillCooccurrences(platform::Runtime& rt);
void fillCosines(platform::Runtime& rt, netbuild::RunState& state);

}  // namespace literal
