// The square tables, column statistics, co-occurrences and cosines on a
// large map: N = 2,000 places, D = 100,000 documents (about 3 addresses a
// document, made by mapgen), a matrix.dbf of about 1.2 GB. The earlier
// phases that make matrix.dbf run untimed; each of the four phases is timed
// on its own, and the peak resident memory of the four is reported (the
// peak is reset before them). A plain `cp` of matrix.dbf is timed beside
// them, for the copy that the square tables make.
//
// The mid-size map (N = 300, D = 5,000) is run both ways: the real phases
// and the procedure taken literally (the test suite's reference).
//
// SQUARE_BENCH_PLACES and SQUARE_BENCH_DOCUMENTS make the large map smaller;
// SQUARE_BENCH_MAPGEN names the map generator (default: tools/mapgen beside
// this program's directory).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/bench_support.h"
#include "netbuild/netbuild.h"
#include "platform/memory_screen.h"
#include "tests/unit/literal_phases.h"
// The reference is part of the test suite; it is built into this program
// as well, so that both ways run on the same build.
#include "tests/unit/literal_phases.cpp"

namespace {

using bench::secondsSince;

std::string mapgenPath() {
  if (const char* path = std::getenv("SQUARE_BENCH_MAPGEN")) return path;
  return (bench::buildTree() / "tools" / "mapgen").string();
}

// The peak resident memory from the last reset on (Linux: VmHWM).
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peakMegabytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

// A runtime on an in-memory screen, in the map's directory.
struct Session {
  explicit Session(const std::string& dir) : here(dir) {
    rt.vars.assign("vcos", platform::Value::character("y"));
  }
  bench::WorkIn here;
  platform::MemoryScreen screen;
  bench::CountingAlert alerts;
  platform::Runtime rt{screen, &alerts};
  netbuild::RunState state;
};

// A map made by mapgen, with matrix.dbf made by the phases before the square
// tables; removed at the end.
struct Map {
  Map(int places, int documents) {
    const std::string command = mapgenPath() + " " + dir + " --places " + std::to_string(places) +
                                " --documents " + std::to_string(documents) + " --seed 1";
    ok = std::system(command.c_str()) == 0;
    if (!ok) return;
    Session s(dir);
    s.screen.pushKey('y');
    netbuild::openingDialogue(s.rt);
    netbuild::numberPlaces(s.rt, s.state);
    netbuild::countOccurrences(s.rt, s.state);
    ok = s.alerts.count == 0;
  }
  bench::ScratchDirectory scratch{"trellmap-squares"};
  std::string dir = scratch.path().string();
  bool ok = false;
};

Map& largeMap() {
  static Map map(bench::fromEnvironment("SQUARE_BENCH_PLACES", 2000),
                 bench::fromEnvironment("SQUARE_BENCH_DOCUMENTS", 100000));
  return map;
}

Map& midMap() {
  static Map map(300, 5000);
  return map;
}

enum class Way { Real, Literal };

// Runs the four phases one way and reports each one's time.
void runFourPhases(benchmark::State& state, Map& map, Way way) {
  if (!map.ok) return state.SkipWithError("the map could not be made");
  double squares = 0, statistics = 0, cooccurrences = 0, cosines = 0, peak = 0;
  for (auto _ : state) {
    Session s(map.dir);
    resetPeakMemory();
    auto start = std::chrono::steady_clock::now();
    netbuild::makeSquareTables(s.rt, s.state);
    squares = secondsSince(start);
    start = std::chrono::steady_clock::now();
    const netbuild::Flow flow = way == Way::Real
                                    ? netbuild::computeColumnStatistics(s.rt, s.state)
                                    : literal::computeColumnStatistics(s.rt, s.state);
    statistics = secondsSince(start);
    if (flow != netbuild::Flow::Continue) return state.SkipWithError("zero column");
    start = std::chrono::steady_clock::now();
    if (way == Way::Real)
      netbuild::fillCooccurrences(s.rt, s.state);
    else
      literal::fillCooccurrences(s.rt);
    cooccurrences = secondsSince(start);
    start = std::chrono::steady_clock::now();
    if (way == Way::Real)
      netbuild::fillCosines(s.rt, s.state);
    else
      literal::fillCosines(s.rt, s.state);
    s.rt.tables.closeAll();
    cosines = secondsSince(start);
    peak = peakMegabytes();
    state.SetIterationTime(squares + statistics + cooccurrences + cosines);
    if (s.alerts.count) state.SkipWithError("the phases showed alerts");
  }
  state.counters["squares_s"] = squares;
  state.counters["stats_s"] = statistics;
  state.counters["coocc_s"] = cooccurrences;
  state.counters["cosine_s"] = cosines;
  state.counters["peak_MB"] = peak;
}

void largeMapFourPhases(benchmark::State& state) { runFourPhases(state, largeMap(), Way::Real); }

// For comparison: the operating system's copy of the occurrence table.
void largeMapPlainCopy(benchmark::State& state) {
  if (!largeMap().ok) return state.SkipWithError("the map could not be made");
  const std::string command = "cp " + largeMap().dir + "/matrix.dbf " + largeMap().dir + "/cp.dbf";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    state.SetIterationTime(secondsSince(start));
  }
  std::filesystem::remove(largeMap().dir + "/cp.dbf");
}

void midMapReal(benchmark::State& state) { runFourPhases(state, midMap(), Way::Real); }
void midMapLiteral(benchmark::State& state) { runFourPhases(state, midMap(), Way::Literal); }

}  // namespace

BENCHMARK(largeMapPlainCopy)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(largeMapFourPhases)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(midMapReal)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);
BENCHMARK(midMapLiteral)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

BENCHMARK_MAIN();
