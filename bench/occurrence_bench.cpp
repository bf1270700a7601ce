// The place numbering and the occurrence counting on a large map: N = 2,000
// places, D = 100,000 documents (about 3.2 addresses each), which makes a
// matrix.dbf of about 1.2 GB. Beside them: `dd` writing a file of the same
// size from /dev/zero, plainly (the target: both phases within 3 times
// that) and, for information, with conv=fdatasync. A run at a tenth of the
// documents first shows by the peak resident memory that memory does not
// grow with D x N. Each timed run starts after a `sync`, with no output
// file of the earlier run left, so that no run pays for another's writes.
// OCCURRENCE_BENCH_PLACES and OCCURRENCE_BENCH_DOCUMENTS change the size.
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

#include "netbuild/netbuild.h"
#include "platform/memory_screen.h"
#include "tools/map_generator.h"

namespace {

std::size_t fromEnvironment(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  return text && std::atoll(text) > 0 ? static_cast<std::size_t>(std::atoll(text)) : fallback;
}

const std::size_t kPlaces = fromEnvironment("OCCURRENCE_BENCH_PLACES", 2000);
const std::size_t kDocuments = fromEnvironment("OCCURRENCE_BENCH_DOCUMENTS", 100000);

// matrix.dbf: 32-byte header, 32 bytes per field, the 0x0D, then D records
// of the deletion flag and N cells of 6.
std::int64_t matrixBytes(std::size_t documents) {
  return 32 + 32 * static_cast<std::int64_t>(kPlaces) + 1 +
         static_cast<std::int64_t>(documents) * (6 * static_cast<std::int64_t>(kPlaces) + 1);
}

class Scratch {
 public:
  Scratch() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "trellmap-occurrence-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // The map of `documents` documents, made on first use, in a directory of
  // its own. A child process makes it, so that the making does not count
  // in the peak memory of this one.
  std::filesystem::path map(std::size_t documents) {
    std::filesystem::path dir = dir_ / ("map" + std::to_string(documents));
    if (std::filesystem::exists(dir)) return dir;
    std::filesystem::create_directories(dir);
    const pid_t child = ::fork();
    if (child == 0) {
      std::filesystem::current_path(dir);
      mapgen::MapOptions options;
      options.places = kPlaces;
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
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every timed run starts with the earlier run's output gone and its
// writes on the disk.
void startClean(const std::vector<std::filesystem::path>& files) {
  std::error_code ignored;
  for (const auto& f : files) std::filesystem::remove(f, ignored);
  ::sync();
}

struct Times {
  std::vector<double> places, counting, total, dd, ddSync;
};
Times times;  // of the full-size runs

// Alerts would mean the phases met something the map should not hold.
class CountingAlert : public platform::AlertHandler {
 public:
  platform::AlertChoice ask(const platform::RuntimeError& error) override {
    ++count;
    std::fprintf(stderr, "alert %d: %s\n", error.code, error.description.c_str());
    return platform::AlertChoice::Ignore;
  }
  int count = 0;
};

void bothPhases(benchmark::State& state) {
  const auto documents = static_cast<std::size_t>(state.range(0));
  const auto dir = scratch().map(documents);
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  for (auto _ : state) {
    startClean({"matrix.dbf", "temp.dbf", "words.idx", "nr.idx"});
    platform::MemoryScreen screen;
    CountingAlert alerts;
    platform::Runtime rt{screen, &alerts};
    netbuild::RunState runState;
    rt.tables.select(1);
    rt.tables.use("inv");

    const auto start = std::chrono::steady_clock::now();
    netbuild::numberPlaces(rt, runState);
    const double places = secondsSince(start);
    const auto counting = std::chrono::steady_clock::now();
    netbuild::countOccurrences(rt);
    const double countingSeconds = secondsSince(counting);
    const double total = secondsSince(start);

    state.SetIterationTime(total);
    state.counters["places_s"] = places;
    state.counters["counting_s"] = countingSeconds;
    if (alerts.count > 0) state.SkipWithError("the phases raised alerts");
    if (std::filesystem::file_size("matrix.dbf") != static_cast<std::uintmax_t>(matrixBytes(documents)))
      state.SkipWithError("matrix.dbf has not the expected size");
    if (documents == kDocuments) {
      times.places.push_back(places);
      times.counting.push_back(countingSeconds);
      times.total.push_back(total);
    }
  }
  state.counters["peak_MB"] = peakMegabytes();
  state.counters["matrix_MB"] = static_cast<double>(matrixBytes(documents)) / 1e6;
  std::filesystem::current_path(previous);
}

// dd of as many whole MiB as matrix.dbf takes.
void ddOfTheSameSize(benchmark::State& state, const char* options, std::vector<double>& kept) {
  const std::int64_t mebibytes = (matrixBytes(kDocuments) + (1 << 20) - 1) >> 20;
  const auto file = scratch().dir() / "dd.bin";
  const std::string command = "dd if=/dev/zero of='" + file.string() + "' bs=1M count=" +
                              std::to_string(mebibytes) + " " + options + " 2>/dev/null";
  for (auto _ : state) {
    startClean({file});
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("dd failed");
    const double seconds = secondsSince(start);
    state.SetIterationTime(seconds);
    kept.push_back(seconds);
  }
  startClean({file});
}

void ddPlain(benchmark::State& state) { ddOfTheSameSize(state, "", times.dd); }
void ddFdatasync(benchmark::State& state) { ddOfTheSameSize(state, "conv=fdatasync", times.ddSync); }

double best(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::min_element(v.begin(), v.end());
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const auto tenth = static_cast<std::int64_t>(std::max<std::size_t>(1, kDocuments / 10));
  benchmark::RegisterBenchmark("numberPlaces + countOccurrences", bothPhases)
      ->Arg(tenth)->Iterations(1)->Repetitions(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("numberPlaces + countOccurrences", bothPhases)
      ->Arg(static_cast<std::int64_t>(kDocuments))->Iterations(1)->Repetitions(5)
      ->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("dd of the same size", ddPlain)
      ->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("dd of the same size, conv=fdatasync", ddFdatasync)
      ->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (times.total.empty() || times.dd.empty()) return 0;
  std::printf("\nN = %zu places, D = %zu documents, matrix.dbf %.2f GB\n", kPlaces, kDocuments,
              static_cast<double>(matrixBytes(kDocuments)) / 1e9);
  std::printf("                      best     median\n");
  std::printf("numberPlaces      %7.2f s  %7.2f s\n", best(times.places), median(times.places));
  std::printf("countOccurrences  %7.2f s  %7.2f s\n", best(times.counting), median(times.counting));
  std::printf("both phases       %7.2f s  %7.2f s\n", best(times.total), median(times.total));
  std::printf("dd                %7.2f s  %7.2f s\n", best(times.dd), median(times.dd));
  if (!times.ddSync.empty())
    std::printf("dd fdatasync      %7.2f s  %7.2f s\n", best(times.ddSync), median(times.ddSync));
  std::printf("ratio both phases / dd (medians): %.2f (target <= 3)\n",
              median(times.total) / median(times.dd));
  std::printf("peak resident memory: %.0f MB\n", peakMegabytes());
  return 0;
}
