// The whole run, answered "y", so that every file is written and the report
// is shown.
//
//   process beside dd   for each map of WHOLE_RUN_MAPS (by default 300 x
//                       4,000, 1,000 x 40,000 and 2,000 x 100,000, made by
//                       tools/mapgen): the real trellmap binary in a
//                       pseudo-terminal of 80 x 24, timed from the key "y"
//                       until the process has ended, in a fresh folder and
//                       again over the first run's outputs; beside it dd
//                       writing as many bytes as the run leaves, in the same
//                       benchmark run. Each is preceded by a sync and a
//                       second of quiet (WHOLE_RUN_SETTLE), so that none
//                       pays for the write-back of another. Medians of
//                       WHOLE_RUN_REPEATS (3) rounds, their ratios to dd and
//                       the child's peak resident memory.
//   phases              one run in this process on an in-memory screen,
//                       each phase timed on its own (seconds, as counters),
//                       on a map of WHOLE_RUN_PLACES x WHOLE_RUN_DOCUMENTS
//                       (2,000 x 100,000).
//   one-mode files      the last phase alone (vertex sizes, coocc.dat,
//                       cosine.dat, report), beside one read of every cell of
//                       matrix.dbf: the phase should cost about one such pass.
//
// The binaries are found beside this one in the build tree
// (build/<flavour>/main/trellmap, build/<flavour>/tools/mapgen). The maps and
// every output lie in scratch directories ($TMPDIR, else /tmp), removed at
// the end. --benchmark_filter=beside runs the comparison with dd alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "netbuild/netbuild.h"
#include "platform/io/file.h"
#include "platform/memory_screen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::secondsSince;

const int kPlaces = bench::fromEnvironment("WHOLE_RUN_PLACES", 2000);
const int kDocuments = bench::fromEnvironment("WHOLE_RUN_DOCUMENTS", 100000);
const int kRepeats = bench::fromEnvironment("WHOLE_RUN_REPEATS", 3);
// Seconds of quiet before each timed item, after a sync: the disk's discard
// of deleted files goes on after the sync and would slow whatever follows.
const int kSettleSeconds = bench::fromEnvironment("WHOLE_RUN_SETTLE", 1);

// Lets the disk settle before a timed item.
void settle() {
  ::sync();
  ::sleep(static_cast<unsigned>(kSettleSeconds));
}

// The files of a map; the run writes every other file of its directory.
const char* const kMapFiles[] = {"inv.dbf", "words.dbf", "vsave.mem"};

bool isMapFile(const std::string& name) {
  return std::any_of(std::begin(kMapFiles), std::end(kMapFiles),
                     [&](const char* file) { return name == file; });
}

// The total size of the run's output files in the current directory.
std::uintmax_t outputBytes() {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::directory_iterator("."))
    if (entry.is_regular_file() && !isMapFile(entry.path().filename().string()))
      total += entry.file_size();
  return total;
}

// Removes every output of a run from the current directory.
void removeOutputs() {
  for (const auto& entry : fs::directory_iterator("."))
    if (!isMapFile(entry.path().filename().string())) fs::remove(entry.path());
}

fs::path trellmapBinary() { return bench::buildTree() / "main" / "trellmap"; }

// Makes a map in the current directory; the reason when it cannot.
std::string makeMap(int places, int documents) {
  const fs::path mapgen = bench::buildTree() / "tools" / "mapgen";
  if (!fs::exists(trellmapBinary()) || !fs::exists(mapgen))
    return "trellmap or mapgen is missing from the build tree";
  const std::string command = mapgen.string() + " . --places " + std::to_string(places) +
                              " --documents " + std::to_string(documents);
  return std::system(command.c_str()) == 0 ? "" : "mapgen failed";
}

struct Scratch {
  Scratch() { why = makeMap(kPlaces, kDocuments); }
  bench::ScratchDirectory directory{"trellmap-whole-run"};
  bench::WorkIn here{directory.path()};
  std::string why;  // empty when the map is ready
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// The real binary in a pseudo-terminal in the current directory: waits for
// the question, answers "y", reads (and drops) everything the program draws
// until it ends. Returns the seconds from the answer to the end; `peakKiB`
// gets the child's peak resident memory, `status` its exit status.
double runInTerminal(long& peakKiB, int& status) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  int master = -1;
  const std::string binary = trellmapBinary().string();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return -1;
  if (pid == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  bool answered = false;
  Clock::time_point start = Clock::now();
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // EIO once the program has closed the terminal
    if (!answered) {
      seen.append(buffer, static_cast<std::size_t>(n));
      if (seen.find("additionally") != std::string::npos) {
        start = Clock::now();
        if (::write(master, "y", 1) != 1) break;
        answered = true;
      }
    }
  }
  int waitStatus = 0;
  rusage usage{};
  ::wait4(pid, &waitStatus, 0, &usage);
  const double seconds = secondsSince(start);
  ::close(master);
  peakKiB = usage.ru_maxrss;
  status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return answered ? seconds : -1;
}

// dd writing `bytes` (in whole MiB) to a new file; the file is removed
// afterwards, outside the time.
double ddSeconds(std::uintmax_t bytes) {
  const std::uintmax_t megabytes = (bytes + (1u << 20) - 1) >> 20;
  const std::string command =
      "dd if=/dev/zero of=dd.out bs=1M count=" + std::to_string(megabytes) + " status=none";
  const Clock::time_point start = Clock::now();
  const int status = std::system(command.c_str());
  const double seconds = secondsSince(start);
  fs::remove("dd.out");
  return status == 0 ? seconds : -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// A fresh run, a second run over its outputs and dd of their bytes, side by
// side, kRepeats times on one map.
void processBesideDd(benchmark::State& state, int places, int documents) {
  bench::ScratchDirectory directory{"trellmap-beside-dd"};
  bench::WorkIn here{directory.path()};
  if (const std::string why = makeMap(places, documents); !why.empty())
    return state.SkipWithError(why.c_str());
  std::vector<double> fresh, rerun, dd;
  long peakKiB = 0;
  std::uintmax_t bytes = 0;
  auto timedRun = [&](std::vector<double>& times) {
    settle();
    long peak = 0;
    int status = -1;
    const double seconds = runInTerminal(peak, status);
    if (seconds < 0 || status != 0) return false;
    times.push_back(seconds);
    peakKiB = std::max(peakKiB, peak);
    return true;
  };
  for (auto _ : state) {
    for (int round = 0; round < kRepeats; ++round) {
      removeOutputs();
      if (!timedRun(fresh) || !timedRun(rerun))
        return state.SkipWithError("the run did not end with status 0");
      bytes = outputBytes();
      removeOutputs();
      settle();
      dd.push_back(ddSeconds(bytes));
      if (dd.back() < 0) return state.SkipWithError("dd failed");
    }
    state.SetIterationTime(median(fresh));
  }
  removeOutputs();
  state.counters["fresh_s"] = median(fresh);
  state.counters["rerun_s"] = median(rerun);
  state.counters["dd_s"] = median(dd);
  state.counters["fresh_per_dd"] = median(fresh) / median(dd);
  state.counters["rerun_per_dd"] = median(rerun) / median(dd);
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
  state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
}

// The maps of the comparison: "PLACESxDOCUMENTS", separated by commas.
std::vector<std::pair<int, int>> comparedMaps() {
  const char* given = std::getenv("WHOLE_RUN_MAPS");
  std::istringstream list(given && *given ? given : "300x4000,1000x40000,2000x100000");
  std::vector<std::pair<int, int>> maps;
  for (std::string item; std::getline(list, item, ',');) {
    const std::size_t x = item.find('x');
    if (x == std::string::npos) continue;
    maps.emplace_back(std::atoi(item.substr(0, x).c_str()), std::atoi(item.substr(x + 1).c_str()));
  }
  return maps;
}

// One run in this process, as the runtime runs the module, with every phase
// timed on its own.
struct InProcessRun {
  platform::MemoryScreen screen;
  bench::CountingAlert alerts;
  platform::Runtime rt{screen, &alerts};
  netbuild::RunState state;

  void run(benchmark::State& bench) {
    screen.pushText("y");
    rt.channels.startSpool("trellmap", ::getpid(), false);
    auto phase = [&bench](const char* name, const std::function<void()>& body) {
      const Clock::time_point start = Clock::now();
      body();
      bench.counters[name] = secondsSince(start);
    };
    phase("1_dialogue", [&] { netbuild::openingDialogue(rt); });
    phase("2_places", [&] { netbuild::numberPlaces(rt, state); });
    phase("3_counting", [&] { netbuild::countOccurrences(rt, state); });
    phase("4_two_mode", [&] { netbuild::writeTwoModeFile(rt, state); });
    phase("5_square_tables", [&] { netbuild::makeSquareTables(rt, state); });
    phase("6_statistics", [&] { netbuild::computeColumnStatistics(rt, state); });
    phase("7_cooccurrences", [&] { netbuild::fillCooccurrences(rt, state); });
    phase("8_cosines", [&] { netbuild::fillCosines(rt, state); });
    phase("9_one_mode", [&] { netbuild::writeOneModeFiles(rt, state); });
  }
};

InProcessRun& inProcessRun() {
  static InProcessRun r;
  return r;
}

void phases(benchmark::State& state) {
  if (!scratch().why.empty()) return state.SkipWithError(scratch().why.c_str());
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    inProcessRun().run(state);
    state.SetIterationTime(secondsSince(start));
  }
  if (inProcessRun().alerts.count) state.SkipWithError("the run raised alerts");
}

// The last phase again, on the tables that the run above left.
void oneModeFiles(benchmark::State& state) {
  InProcessRun& r = inProcessRun();
  if (!platform::fileExists("cosine.dbf")) return state.SkipWithError("run the phases first");
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    netbuild::writeOneModeFiles(r.rt, r.state);
    state.SetIterationTime(secondsSince(start));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          (platform::fileSize("coocc.dat") + platform::fileSize("cosine.dat")));
}

void matrixPass(benchmark::State& state) {
  if (!platform::fileExists("matrix.dbf")) return state.SkipWithError("run the phases first");
  // The run's own tables: matrix.dbf is open there, for this process alone.
  platform::Tables& t = inProcessRun().rt.tables;
  t.closeAll();
  double sum = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    t.use("matrix");
    const int fields = t.fieldCount();
    for (t.goTop(); !t.eof(); t.skip())
      for (int p = 1; p <= fields; ++p) sum += t.getNumber(p);
    t.close();
    state.SetIterationTime(secondsSince(start));
  }
  benchmark::DoNotOptimize(sum);
  if (inProcessRun().alerts.count) state.SkipWithError("the pass raised alerts");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * platform::fileSize("matrix.dbf"));
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  auto seconds = [](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)->DisplayAggregatesOnly(true);
  };
  for (const auto& [places, documents] : comparedMaps()) {
    const int p = places, d = documents;
    seconds(benchmark::RegisterBenchmark(
        ("process beside dd/" + std::to_string(p) + "x" + std::to_string(d)).c_str(),
        [p, d](benchmark::State& state) { processBesideDd(state, p, d); }));
  }
  seconds(benchmark::RegisterBenchmark("whole run in process, by phase", phases));
  seconds(benchmark::RegisterBenchmark("one-mode files alone", oneModeFiles)->Repetitions(3));
  seconds(benchmark::RegisterBenchmark("one read of every cell of matrix.dbf", matrixPass)->Repetitions(3));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
