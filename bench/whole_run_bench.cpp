// The whole run on a large map: 2,000 places and 100,000 documents made by
// tools/mapgen (WHOLE_RUN_PLACES and WHOLE_RUN_DOCUMENTS make it smaller),
// answered "y", so that every file is written and the report is shown.
//
//   whole process   the real trellmap binary in a pseudo-terminal of 80 x 24,
//                   timed from the moment its question shows until the
//                   process has ended (the report is its last screen); the
//                   child's peak resident memory.
//   phases          the same run in this process on an in-memory screen,
//                   each phase timed on its own (seconds, as counters).
//   one-mode files  the last phase alone (vertex sizes, coocc.dat,
//                   cosine.dat, report), beside one read of every cell of
//                   matrix.dbf: the phase should cost about one such pass.
//   dd              writing as many bytes as the run leaves in its output
//                   files, the floor for any run.
//
// The binaries are found beside this one in the build tree
// (build/<flavour>/main/trellmap, build/<flavour>/tools/mapgen). The map and
// every output lie in a scratch directory ($TMPDIR, else /tmp), removed at
// the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "netbuild/netbuild.h"
#include "platform/files.h"
#include "platform/memory_screen.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::secondsSince;

const int kPlaces = bench::fromEnvironment("WHOLE_RUN_PLACES", 2000);
const int kDocuments = bench::fromEnvironment("WHOLE_RUN_DOCUMENTS", 100000);

// The files of a map; the run writes every other file of its directory.
const char* const kMapFiles[] = {"inv.dbf", "words.dbf", "vsave.mem"};

struct Scratch {
  Scratch() {
    trellmap = bench::buildTree() / "main" / "trellmap";
    const fs::path mapgen = bench::buildTree() / "tools" / "mapgen";
    const std::string command = mapgen.string() + " " + directory.path().string() + " --places " +
                                std::to_string(kPlaces) + " --documents " + std::to_string(kDocuments);
    if (!fs::exists(trellmap) || !fs::exists(mapgen)) {
      why = "trellmap or mapgen is missing from the build tree";
    } else if (std::system(command.c_str()) != 0) {
      why = "mapgen failed";
    }
  }
  // The total size of the run's output files.
  std::uintmax_t outputBytes() const {
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(directory.path())) {
      const std::string name = entry.path().filename().string();
      bool input = false;
      for (const char* file : kMapFiles) input = input || name == file;
      if (!input && entry.is_regular_file()) total += entry.file_size();
    }
    return total;
  }
  bench::ScratchDirectory directory{"trellmap-whole-run"};
  bench::WorkIn here{directory.path()};
  fs::path trellmap;
  std::string why;  // empty when the map is ready
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// The real binary in a pseudo-terminal: waits for the question, answers
// "y", reads (and drops) everything the program draws until it ends.
// Returns the seconds from the answer to the end; `peakKiB` gets the
// child's peak resident memory, `status` its exit status.
double runInTerminal(long& peakKiB, int& status) {
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return -1;
  if (pid == 0) {
    ::setenv("TERM", "xterm-256color", 1);
    const std::string binary = scratch().trellmap.string();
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

void wholeProcess(benchmark::State& state) {
  if (!scratch().why.empty()) return state.SkipWithError(scratch().why.c_str());
  long peakKiB = 0;
  for (auto _ : state) {
    int status = -1;
    const double seconds = runInTerminal(peakKiB, status);
    if (seconds < 0 || status != 0) return state.SkipWithError("the run did not end with status 0");
    state.SetIterationTime(seconds);
  }
  state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
  state.counters["output_MB"] = static_cast<double>(scratch().outputBytes()) / 1e6;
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

void ddOutputBytes(benchmark::State& state) {
  if (!platform::fileExists("matrix.dbf")) return state.SkipWithError("run the phases first");
  const std::uintmax_t megabytes = (scratch().outputBytes() + (1u << 20) - 1) >> 20;
  const std::string command =
      "dd if=/dev/zero of=dd.out bs=1M count=" + std::to_string(megabytes) + " status=none";
  for (auto _ : state) {
    platform::deleteFile("dd.out");
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("dd failed");
    state.SetIterationTime(secondsSince(start));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (megabytes << 20)));
  platform::deleteFile("dd.out");
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  auto seconds = [](benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1)->DisplayAggregatesOnly(true);
  };
  seconds(benchmark::RegisterBenchmark("whole process in a terminal", wholeProcess)->Repetitions(3));
  seconds(benchmark::RegisterBenchmark("whole run in process, by phase", phases));
  seconds(benchmark::RegisterBenchmark("one-mode files alone", oneModeFiles)->Repetitions(3));
  seconds(benchmark::RegisterBenchmark("one read of every cell of matrix.dbf", matrixPass)->Repetitions(3));
  seconds(benchmark::RegisterBenchmark("dd of the output's size", ddOutputBytes)->Repetitions(3));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
