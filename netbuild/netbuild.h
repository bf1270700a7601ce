// The network builder: the procedure `trellmap`, which runs once from the
// opening question to the closing report, one function per phase of the run,
// and the module's start-up record.
#pragma once

#include <memory>

#include "netbuild/occurrences.h"
#include "platform/runtime.h"

namespace platform {
class MadeAhead;
}

namespace netbuild {

// The module as the runtime starts it: the start-up record and the procedure.
platform::Module module();

// The program's name: the module's main name, and the start of the
// temporary names of the files that the run writes ahead.
inline constexpr char kProgramName[] = "trellmap";

// The files that the two-mode phase writes ahead under temporary names of
// the process's own (platform::temporaryName), then renames into place.
// The module lists them all, so that a run removes what a killed run left.
inline constexpr char kMatrixTxtAhead[] = "matrix.txt";
inline constexpr char kMatrix2DbfAhead[] = "matrix2.dbf";
inline constexpr const char* kAheadFiles[] = {kMatrixTxtAhead, kMatrix2DbfAhead};

// How a phase left the run: go on, or the run has ended (the zero-column stop
// has shown its screen and run clear all).
enum class Flow { Continue, Stopped };

// The state that passes from one phase to the next, beside `vcos` and `v4`,
// which live among the memory variables.
struct RunState {
  platform::Number vrec;        // documents: the last address's number
  platform::Number vn;          // documents, as counted in matrix2.dbf
  platform::Number vosrik;      // upper end of the Pearson interval
  platform::Number vosrikMin;   // lower end of the Pearson interval
  platform::Number vmean;       // mean cosine of the lower triangle
  platform::Number vmean2;      // the same without the zeros
  // The counts of matrix2.dbf as the column statistics read them; the
  // co-occurrences are computed from them.
  Occurrences occurrences;
  // The counts as the counting wrote them into matrix.dbf.
  KnownCounts known;
  // A copy of matrix.dbf made while the two-mode file is written, which
  // the square tables take as matrix2.dbf when it still is that copy.
  std::shared_ptr<platform::MadeAhead> matrixCopy;
};

void trellmap(platform::Runtime& rt);

// The phases, in the order of the run.
void openingDialogue(platform::Runtime& rt);
void numberPlaces(platform::Runtime& rt, RunState& state);
void countOccurrences(platform::Runtime& rt, RunState& state);
void writeTwoModeFile(platform::Runtime& rt, RunState& state);
void makeSquareTables(platform::Runtime& rt, RunState& state);
Flow computeColumnStatistics(platform::Runtime& rt, RunState& state);
void fillCooccurrences(platform::Runtime& rt, const RunState& state);
void fillCosines(platform::Runtime& rt, RunState& state);
void writeOneModeFiles(platform::Runtime& rt, const RunState& state);

// True when the answer held in `vcos` begins with "y".
bool cosineWanted(platform::Runtime& rt);

}  // namespace netbuild
