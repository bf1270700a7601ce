// Field reads and writes on a large occurrence-like table: 100,000 records of
// 2,000 numeric fields N(6,0), about 1.2 GB. Measures the making of the
// table (append + write of every cell), a write of every cell, a read of
// every cell, a copy of the table by values, and, for comparison, a plain
// `cp` of the same file and a copy of it through the process's memory; the
// peak resident memory shows that the cache does not grow with the table.
// TABLE_BENCH_RECORDS and TABLE_BENCH_FIELDS make it smaller.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/alert.h"
#include "platform/io/file.h"
#include "platform/table.h"

namespace {

using bench::peakMegabytes;
using bench::secondsSince;
using platform::Tables;

const int kRecords = bench::fromEnvironment("TABLE_BENCH_RECORDS", 100000);
const int kFields = bench::fromEnvironment("TABLE_BENCH_FIELDS", 2000);

struct Scratch {
  bench::ScratchDirectory directory{"trellmap-bench"};
  std::string dir = directory.path().string();
  std::string table() const { return dir + "/matrix.dbf"; }
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

struct Session {
  Session() { alert.setHandler(nullptr); }
  platform::ErrorAlert alert;
  Tables tables{alert};
};

// The best of the repetitions, for the summary line.
double cpSeconds = 1e9, memoryCopySeconds = 1e9, readSeconds = 1e9, writeSeconds = 1e9,
       updateSeconds = 1e9, copyToSeconds = 1e9;

// Every measurement starts with the earlier ones' writes on the disk, so
// that their write-back does not slow it down.
void settle() { ::sync(); }

void fillTable(benchmark::State& state) {
  for (auto _ : state) {
    Session s;
    std::vector<platform::FieldSpec> fields;
    for (int f = 1; f <= kFields; ++f) fields.push_back({"V" + std::to_string(f), "N", 6, 0});
    if (!s.tables.create(scratch().table(), fields)) state.SkipWithError("create failed");
    s.tables.use(scratch().table());
    for (int r = 0; r < kRecords; ++r) {
      s.tables.appendBlank();
      for (int f = 1; f <= kFields; ++f) s.tables.replaceNumber(f, 0);
    }
    s.tables.close();
  }
  state.counters["cells"] = static_cast<double>(kRecords) * kFields;
  state.counters["peak_MB"] = peakMegabytes();
}

void copyWithCp(benchmark::State& state) {
  const std::string command = "cp " + scratch().table() + " " + scratch().dir + "/copy.dbf";
  for (auto _ : state) {
    settle();
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
    const double seconds = secondsSince(start);
    cpSeconds = std::min(cpSeconds, seconds);
    state.SetIterationTime(seconds);
  }
  std::filesystem::remove(scratch().dir + "/copy.dbf");
}

// Opens the table, runs `row(tables, record)` on every record in record
// order, closes it; keeps the best time in `best`.
template <typename Row>
void everyRecord(benchmark::State& state, double& best, Row row) {
  for (auto _ : state) {
    settle();
    auto start = std::chrono::steady_clock::now();
    Session s;
    s.tables.use(scratch().table());
    int r = 0;
    for (s.tables.goTop(); !s.tables.eof(); s.tables.skip(), ++r) row(s.tables, r);
    s.tables.close();
    best = std::min(best, secondsSince(start));
  }
  state.counters["peak_MB"] = peakMegabytes();
}

// Column totals, as the one-mode files' vertex sizes take them. (A single
// running sum would make every cell wait for the addition of the one
// before, which measures the benchmark's own loop rather than the reads.)
void readEveryCell(benchmark::State& state) {
  std::vector<double> totals(kFields + 1, 0.0);
  everyRecord(state, readSeconds, [&](Tables& t, int) {
    for (int f = 1; f <= kFields; ++f) totals[f] += t.getNumber(f);
  });
  benchmark::DoNotOptimize(totals.data());
}

// Every cell gets (record + field) % 1000, counted up rather than divided.
void writeEveryCell(benchmark::State& state) {
  everyRecord(state, writeSeconds, [](Tables& t, int r) {
    int value = (r + 1) % 1000;
    for (int f = 1; f <= kFields; ++f) {
      t.replaceNumber(f, value);
      if (++value == 1000) value = 0;
    }
  });
}

// One pass that reads every cell and writes it back changed, as the counting
// and the statistics do.
void updateEveryCell(benchmark::State& state) {
  everyRecord(state, updateSeconds, [](Tables& t, int) {
    for (int f = 1; f <= kFields; ++f) t.replaceNumber(f, t.getNumber(f) + 1);
  });
}

}  // namespace

// The copy of the table by values (as matrix2.dbf is made).
void copyTable(benchmark::State& state) {
  const std::string copyName = scratch().dir + "/copy.dbf";
  for (auto _ : state) {
    std::filesystem::remove(copyName);
    settle();
    auto start = std::chrono::steady_clock::now();
    Session s;
    s.tables.use(scratch().table());
    s.tables.copyTo(copyName);
    s.tables.close();
    const double seconds = secondsSince(start);
    copyToSeconds = std::min(copyToSeconds, seconds);
    state.SetIterationTime(seconds);
  }
  state.counters["peak_MB"] = peakMegabytes();
  std::filesystem::remove(copyName);
}

// The same copy through the program's own memory, 1 MiB at a time, as `dd
// bs=1M` does: cp on ext4 uses copy_file_range, which moves the bytes inside
// the kernel, while the table layer must bring them into the process.
void copyThroughMemory(benchmark::State& state) {
  const std::string copyName = scratch().dir + "/copy.dbf";
  std::vector<char> block(std::size_t{1} << 20);
  for (auto _ : state) {
    std::filesystem::remove(copyName);
    settle();
    auto start = std::chrono::steady_clock::now();
    platform::File in = platform::File::open(scratch().table(), platform::File::Mode::Read);
    platform::File out = platform::File::open(copyName, platform::File::Mode::Create);
    std::int64_t at = 0;
    for (std::size_t got; (got = in.readAt(at, block.data(), block.size()).bytes) > 0; at += got)
      if (!out.write(block.data(), got)) state.SkipWithError("write failed");
    out.close();
    const double seconds = secondsSince(start);
    memoryCopySeconds = std::min(memoryCopySeconds, seconds);
    state.SetIterationTime(seconds);
  }
  std::filesystem::remove(copyName);
}

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("fill_table (append + write every cell)", fillTable)
      ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("cp of the table file", copyWithCp)
      ->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseManualTime();
  benchmark::RegisterBenchmark("copy through memory (1 MiB reads and writes)", copyThroughMemory)
      ->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseManualTime();
  // The writes first, so that the reads meet a table of varied numbers
  // rather than the zeros of the fill, which read faster.
  benchmark::RegisterBenchmark("write every cell (replaceNumber)", writeEveryCell)
      ->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("read every cell (getNumber)", readEveryCell)
      ->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("read and write back every cell in one pass", updateEveryCell)
      ->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("copy the table (copyTo)", copyTable)
      ->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseManualTime();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double readAndWrite = readSeconds + writeSeconds;
  std::printf("\n%d x %d cells, best of 3: read %.2f s + write %.2f s = %.2f s; one read-and-write "
              "pass %.2f s\ncp %.2f s, copy through memory %.2f s\n"
              "ratio to cp: read + write %.2f, one pass %.2f (target <= 3); "
              "to the copy through memory: %.2f, %.2f\n",
              kRecords, kFields, readSeconds, writeSeconds, readAndWrite, updateSeconds, cpSeconds,
              memoryCopySeconds, readAndWrite / cpSeconds, updateSeconds / cpSeconds,
              readAndWrite / memoryCopySeconds, updateSeconds / memoryCopySeconds);
  std::printf("copy of the table (copyTo) %.2f s: %.2f times cp\n", copyToSeconds,
              copyToSeconds / cpSeconds);
  return 0;
}
