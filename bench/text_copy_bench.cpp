// The fixed-width text copy of a large occurrence table (100,000 documents x
// 2,000 places, numeric cells of width 6: 1.2 GB), read from the table and
// made from its rows as the run knows them, timed beside `cp` of the same
// table file. Both leave their file written whole and closed, in the
// operating system's page cache.
//
// The table is made once in a scratch directory ($TMPDIR, else /tmp) and
// removed at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/channels.h"
#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/memory_screen.h"
#include "platform/runtime.h"

namespace {

constexpr int kDocuments = 100000;
constexpr int kPlaces = 2000;
constexpr int kCellWidth = 6;

namespace fs = std::filesystem;

// A cell as the counting leaves it: mostly 0, now and then a small count.
int cellValue(int document, int place) {
  unsigned h = static_cast<unsigned>(document) * 2654435761u ^ static_cast<unsigned>(place) * 40503u;
  return (h >> 7) % 23 == 0 ? static_cast<int>(h % 9) + 1 : 0;
}

// Makes matrix.dbf: the header through the table layer, the records written
// straight behind it in large blocks (filling 200 million cells one call at
// a time would take longer than the measurement). dBASE III header: bytes
// 4..7 hold the record count, 8..9 the header length; each record is a
// deletion flag and the cells; the file ends with the byte 0x1A.
bool makeTable(platform::Tables& tables) {
  std::vector<platform::FieldSpec> fields;
  for (int p = 1; p <= kPlaces; ++p) fields.push_back({"V" + std::to_string(p), "N", kCellWidth, 0});
  if (!tables.create("matrix.dbf", fields)) return false;
  platform::File file = platform::File::open("matrix.dbf", platform::File::Mode::ReadWrite);
  unsigned char header[12];
  if (!file.isOpen() || file.readAt(0, header, sizeof header).bytes != sizeof header) return false;
  const std::int64_t headerLength = header[8] | header[9] << 8;
  const std::size_t recordLength = 1 + kPlaces * kCellWidth;

  std::vector<char> block;
  std::int64_t offset = headerLength;
  std::string record(recordLength, ' ');
  for (int d = 1; d <= kDocuments; ++d) {
    for (int p = 0; p < kPlaces; ++p)
      platform::formatFixed(cellValue(d, p), kCellWidth, 0, &record[1 + p * kCellWidth]);
    block.insert(block.end(), record.begin(), record.end());
    if (block.size() >= (std::size_t{8} << 20) || d == kDocuments) {
      if (!file.writeAt(offset, block.data(), block.size())) return false;
      offset += static_cast<std::int64_t>(block.size());
      block.clear();
    }
  }
  const unsigned char endOfFile = 0x1A;
  const std::uint32_t count = kDocuments;
  unsigned char countBytes[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
                                 static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
  // On the disk before any timing starts, so that no write-back of the
  // table competes with the measured copies.
  return file.writeAt(offset, &endOfFile, 1) && file.writeAt(4, countBytes, 4) && file.sync();
}

struct Scratch {
  Scratch() {
    platform::ErrorAlert alert;
    platform::Tables tables(alert);
    ok = makeTable(tables);
    // The first large write after making the table is slowed by the
    // kernel's reclaiming memory; one untimed copy takes that hit.
    if (ok) ok = std::system("cp matrix.dbf warm-up.dbf") == 0;
    platform::deleteFile("warm-up.dbf");
  }
  bench::ScratchDirectory dir{"trellmap-text-copy"};
  bench::WorkIn here{dir.path()};
  bool ok = false;
};

Scratch& scratch() {
  static Scratch s;
  return s;
}

void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          fs::file_size("matrix.dbf"));
}

// Times the copies of matrix.dbf into matrix2.txt, from the table or from
// `known` rows.
void timeCopies(benchmark::State& state, const platform::NumberRows* known) {
  platform::MemoryScreen screen;
  platform::Runtime rt(screen, nullptr);
  for (auto _ : state) {
    platform::deleteFile("matrix2.txt");
    rt.tables.select(2);
    rt.tables.use("matrix");
    ::sync();  // the last copy's write-back out of the way
    auto start = std::chrono::steady_clock::now();
    platform::copyToText(rt.tables, rt.channels, rt.alert, "matrix2.txt", known);
    state.SetIterationTime(bench::secondsSince(start));
    rt.tables.closeAll();
  }
  const std::int64_t expected = std::int64_t{kDocuments} * (kPlaces * kCellWidth + 2);
  if (platform::fileSize("matrix2.txt") != expected) state.SkipWithError("matrix2.txt has the wrong size");
  state.counters["max_rss_MiB"] = bench::peakMegabytes();
  setBytes(state);
  platform::deleteFile("matrix2.txt");
}

void BM_CopyToText(benchmark::State& state) {
  if (!scratch().ok) return state.SkipWithError("could not make matrix.dbf");
  timeCopies(state, nullptr);
}

// The same copy from the records as the run knows them (the non-zero
// cells of each row): the table is not read.
void BM_CopyToTextFromKnownRows(benchmark::State& state) {
  if (!scratch().ok) return state.SkipWithError("could not make matrix.dbf");
  std::vector<std::uint32_t> rowStart = {0};
  std::vector<std::uint16_t> cellField;
  std::vector<double> values;
  for (int d = 1; d <= kDocuments; ++d) {
    for (int p = 0; p < kPlaces; ++p) {
      if (const int value = cellValue(d, p)) {
        cellField.push_back(static_cast<std::uint16_t>(p + 1));
        values.push_back(value);
      }
    }
    rowStart.push_back(static_cast<std::uint32_t>(cellField.size()));
  }
  const platform::NumberRows rows{rowStart, cellField, values};
  timeCopies(state, &rows);
}

void BM_Cp(benchmark::State& state) {
  if (!scratch().ok) return state.SkipWithError("could not make matrix.dbf");
  for (auto _ : state) {
    platform::deleteFile("copy.dbf");
    ::sync();
    auto start = std::chrono::steady_clock::now();
    if (std::system("cp matrix.dbf copy.dbf") != 0) return state.SkipWithError("cp failed");
    state.SetIterationTime(bench::secondsSince(start));
  }
  setBytes(state);
  platform::deleteFile("copy.dbf");
}

BENCHMARK(BM_CopyToText)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CopyToTextFromKnownRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Cp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
