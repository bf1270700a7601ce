// The place numbering and the occurrence counting on a large map: N = 2,000
// places, D = 100,000 documents (about 3.2 addresses each), which makes a
// matrix.dbf of about 1.2 GB. Beside them: `dd` writing a file of the same
// size from /dev/zero, plainly (the target: both phases within 3 times
// that) and, for information, with conv=fdatasync. The machine's speed
// varies, so the phases and dd take turns in rounds, and the summary gives
// each round's ratio and the medians, with the CPU time (user + kernel)
// beside the wall-clock time: on a virtual machine the kernel's page work
// for the same dd can cost ten times more in one round than in another. A first run with a tenth of the places
// and the same addresses shows by the peak resident memory that memory does
// not grow with D x N. Each timed run starts after a `sync`, with no output
// file of an earlier run left, so that no run pays for another's writes.
// OCCURRENCE_BENCH_PLACES, OCCURRENCE_BENCH_DOCUMENTS and
// OCCURRENCE_BENCH_ROUNDS change the size and the number of rounds.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "netbuild/netbuild.h"
#include "platform/memory_screen.h"
#include "tools/map_generator.h"

namespace {

using bench::CountingAlert;
using bench::peakMegabytes;
using bench::secondsSince;

const std::size_t kPlaces = bench::fromEnvironment("OCCURRENCE_BENCH_PLACES", std::size_t{2000});
const std::size_t kDocuments =
    bench::fromEnvironment("OCCURRENCE_BENCH_DOCUMENTS", std::size_t{100000});

// matrix.dbf: 32-byte header, 32 bytes per field, the 0x0D, then D records
// of the deletion flag and N cells of 6.
std::int64_t matrixBytes(std::size_t places, std::size_t documents) {
  return 32 + 32 * static_cast<std::int64_t>(places) + 1 +
         static_cast<std::int64_t>(documents) * (6 * static_cast<std::int64_t>(places) + 1);
}

class Scratch {
 public:
  // The map of `places` places and `documents` documents, made on first
  // use, in a directory of its own. A child process makes it, so that the making does not count
  // in the peak memory of this one.
  std::filesystem::path map(std::size_t places, std::size_t documents) {
    std::filesystem::path dir = dir_.path() / ("map" + std::to_string(places) + "x" + std::to_string(documents));
    if (std::filesystem::exists(dir)) return dir;
    std::filesystem::create_directories(dir);
    const pid_t child = ::fork();
    if (child == 0) {
      std::filesystem::current_path(dir);
      mapgen::MapOptions options;
      options.places = places;
      options.documents = documents;
      platform::ErrorAlert alert;
      platform::Tables tables(alert);
      std::string error;
      const bool made = mapgen::writeMap(mapgen::generateMap(options), options, tables, error);
      if (!made) std::fprintf(stderr, "occurrence_bench: %s\n", error.c_str());
      ::_exit(made ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || status != 0)
      std::fprintf(stderr, "occurrence_bench: the map was not made\n");
    return dir;
  }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  bench::ScratchDirectory dir_{"trellmap-occurrence"};
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

// The CPU time so far of this process (or of its ended children), in user
// space and in the kernel.
struct CpuTime {
  double user = 0, kernel = 0;
  double sum() const { return user + kernel; }
  static CpuTime now(int who = RUSAGE_SELF) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
  }
};

// Every timed run starts alike: the output of every earlier run (the
// phases' files in each map, dd's file) gone, and their writes on the disk.
void startClean() {
  std::error_code ignored;
  std::vector<std::filesystem::path> outputs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch().dir(), ignored)) {
    const std::string name = entry.path().filename().string();
    if (name == "matrix.dbf" || name == "temp.dbf" || name == "words.idx" || name == "nr.idx" ||
        name == "dd.bin")
      outputs.push_back(entry.path());
  }
  for (const auto& f : outputs) std::filesystem::remove(f, ignored);
  ::sync();
}

// The full-size figures of each round; a round times the phases and then
// dd, so that both meet the machine in the same state.
struct Round {
  double places = 0, counting = 0, total = 0, dd = 0, ddSync = 0;
  double totalCpu = 0, ddCpu = 0, ddSyncCpu = 0;  // user + kernel
};
std::vector<Round> rounds;
Round& roundOf(std::int64_t number) {
  if (rounds.size() < static_cast<std::size_t>(number)) rounds.resize(static_cast<std::size_t>(number));
  return rounds[static_cast<std::size_t>(number - 1)];
}

void bothPhases(benchmark::State& state) {
  const auto places = static_cast<std::size_t>(state.range(0));
  const auto documents = static_cast<std::size_t>(state.range(1));
  const bench::WorkIn here(scratch().map(places, documents));
  for (auto _ : state) {
    startClean();
    platform::MemoryScreen screen;
    CountingAlert alerts;
    platform::Runtime rt{screen, &alerts};
    netbuild::RunState runState;
    rt.tables.select(1);
    rt.tables.use("inv");

    const auto start = std::chrono::steady_clock::now();
    const CpuTime cpuAtStart = CpuTime::now();
    netbuild::numberPlaces(rt, runState);
    const double placesSeconds = secondsSince(start);
    const CpuTime cpuBetween = CpuTime::now();
    const auto countingStart = std::chrono::steady_clock::now();
    netbuild::countOccurrences(rt, runState);
    const double countingSeconds = secondsSince(countingStart);
    const double total = secondsSince(start);
    const CpuTime cpuAtEnd = CpuTime::now();

    state.SetIterationTime(total);
    state.counters["places_s"] = placesSeconds;
    state.counters["counting_s"] = countingSeconds;
    state.counters["places_user_s"] = cpuBetween.user - cpuAtStart.user;
    state.counters["places_kernel_s"] = cpuBetween.kernel - cpuAtStart.kernel;
    state.counters["counting_user_s"] = cpuAtEnd.user - cpuBetween.user;
    state.counters["counting_kernel_s"] = cpuAtEnd.kernel - cpuBetween.kernel;
    if (alerts.count > 0) state.SkipWithError("the phases raised alerts");
    if (std::filesystem::file_size("matrix.dbf") != static_cast<std::uintmax_t>(matrixBytes(places, documents)))
      state.SkipWithError("matrix.dbf has not the expected size");
    if (state.range(2) > 0) {
      Round& round = roundOf(state.range(2));
      round.places = placesSeconds;
      round.counting = countingSeconds;
      round.total = total;
      round.totalCpu = cpuAtEnd.sum() - cpuAtStart.sum();
    }
  }
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["matrix_MB"] = static_cast<double>(matrixBytes(places, documents)) / 1e6;
}

// dd of as many whole MiB as matrix.dbf takes.
void ddOfTheSameSize(benchmark::State& state, const char* options, double Round::*kept,
                     double Round::*keptCpu) {
  const std::int64_t mebibytes = (matrixBytes(kPlaces, kDocuments) + (1 << 20) - 1) >> 20;
  const auto file = scratch().dir() / "dd.bin";
  const std::string command = "dd if=/dev/zero of='" + file.string() + "' bs=1M count=" +
                              std::to_string(mebibytes) + " " + options + " 2>/dev/null";
  for (auto _ : state) {
    startClean();
    const auto start = std::chrono::steady_clock::now();
    const CpuTime cpuAtStart = CpuTime::now(RUSAGE_CHILDREN);
    if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
    const double seconds = secondsSince(start);
    state.SetIterationTime(seconds);
    roundOf(state.range(0)).*kept = seconds;
    roundOf(state.range(0)).*keptCpu = CpuTime::now(RUSAGE_CHILDREN).sum() - cpuAtStart.sum();
  }
  startClean();
}

void ddPlain(benchmark::State& state) { ddOfTheSameSize(state, "", &Round::dd, &Round::ddCpu); }
void ddFdatasync(benchmark::State& state) { ddOfTheSameSize(state, "conv=fdatasync", &Round::ddSync, &Round::ddSyncCpu);
}

// One figure of every round that has it.
std::vector<double> column(double Round::*figure) {
  std::vector<double> out;
  for (const Round& r : rounds)
    if (r.*figure > 0) out.push_back(r.*figure);
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

const int kRounds = bench::fromEnvironment("OCCURRENCE_BENCH_ROUNDS", 5);
const int kSyncRounds = 3;

int main(int argc, char** argv) {
  const auto allPlaces = static_cast<std::int64_t>(kPlaces);
  const auto tenth = static_cast<std::int64_t>(std::max<std::size_t>(1, kPlaces / 10));
  const auto documents = static_cast<std::int64_t>(kDocuments);
  auto timedOnce = [](benchmark::internal::Benchmark* b) {
    b->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  };
  // Arguments: places, documents, round (0: not a round of the comparison).
  timedOnce(benchmark::RegisterBenchmark("phases, a tenth of the places", bothPhases)
                ->Args({tenth, documents, 0}));
  for (std::int64_t round = 1; round <= kRounds; ++round) {
    timedOnce(benchmark::RegisterBenchmark("phases", bothPhases)->Args({allPlaces, documents, round}));
    timedOnce(benchmark::RegisterBenchmark("dd", ddPlain)->Arg(round));
    if (round <= kSyncRounds)
      timedOnce(benchmark::RegisterBenchmark("dd conv=fdatasync", ddFdatasync)->Arg(round));
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const auto total = column(&Round::total), dd = column(&Round::dd);
  if (total.empty() || dd.empty()) return 0;
  std::printf("\nN = %zu places, D = %zu documents, matrix.dbf %.2f GB; %zu rounds\n", kPlaces,
              kDocuments, static_cast<double>(matrixBytes(kPlaces, kDocuments)) / 1e9, rounds.size());
  std::printf("wall-clock seconds                           |  CPU seconds (user + kernel)\n");
  std::printf("round  places  counting  both    dd  ratio  dd sync  |  both    dd  dd sync\n");
  // A figure, or "-" for a round without it.
  auto figure = [](double seconds, int width) {
    if (seconds > 0) return std::printf("%*.2f", width, seconds);
    return std::printf("%*s", width, "-");
  };
  auto line = [&](const char* label, const Round& x) {
    std::printf("%-6s %6.2f  %8.2f  %4.2f  %4.2f  %5.2f  ", label, x.places, x.counting, x.total,
                x.dd, x.dd > 0 ? x.total / x.dd : 0.0);
    figure(x.ddSync, 7);
    std::printf("  |  %4.2f  %4.2f  ", x.totalCpu, x.ddCpu);
    figure(x.ddSyncCpu, 7);
    std::printf("\n");
  };
  for (std::size_t r = 0; r < rounds.size(); ++r) line(std::to_string(r + 1).c_str(), rounds[r]);
  Round middle;
  for (double Round::*figure : {&Round::places, &Round::counting, &Round::total, &Round::dd,
                                &Round::ddSync, &Round::totalCpu, &Round::ddCpu, &Round::ddSyncCpu})
    middle.*figure = median(column(figure));
  line("median", middle);
  std::printf("(the median line's ratio is of the medians)\n");
  std::printf("target: both phases within 3 x dd; peak resident memory %.0f MB\n", peakMegabytes());
  return 0;
}
