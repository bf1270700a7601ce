// The index on a large table: sorting 1,000,000 keys of 40 bytes and writing
// the index file, beside a plain write of the same number of bytes; then
// 1,000,000 prefix seeks, found and missed.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "platform/io/file.h"
#include "platform/index_file.h"

namespace {

constexpr int kKeyLength = 40;
constexpr std::size_t kKeyCount = 1'000'000;
constexpr std::size_t kSeekCount = 1'000'000;

// Place-like keys: a word of 4 to 24 capitals, a blank, two more, blanks to
// the width; about one key in five repeats an earlier one.
const std::vector<char>& sampleKeys() {
  static const std::vector<char> keys = [] {
    std::mt19937_64 random(42);
    std::vector<char> out(kKeyCount * kKeyLength, ' ');
    for (std::size_t i = 0; i < kKeyCount; ++i) {
      char* key = out.data() + i * kKeyLength;
      if (i > 0 && random() % 5 == 0) {
        std::copy_n(out.data() + (random() % i) * kKeyLength, kKeyLength, key);
        continue;
      }
      std::size_t word = 4 + random() % 21;
      for (std::size_t c = 0; c < word; ++c) key[c] = static_cast<char>('A' + random() % 26);
      key[word + 1] = static_cast<char>('A' + random() % 26);
      key[word + 2] = static_cast<char>('A' + random() % 26);
    }
    return out;
  }();
  return keys;
}

// The path of a file in a scratch directory, removed at exit.
std::string scratchFile(const char* name) {
  static const bench::ScratchDirectory dir("index_bench");
  return (dir.path() / name).string();
}

void BM_BuildAndWriteIndex(benchmark::State& state) {
  const std::string path = scratchFile("words.idx");
  std::int64_t size = 0;
  for (auto _ : state) {
    state.PauseTiming();  // the table hands its keys over; copying them is not the index's work
    std::vector<char> keys = sampleKeys();
    state.ResumeTiming();
    platform::KeyIndex index = platform::KeyIndex::build(std::move(keys), kKeyLength);
    platform::File file = platform::File::open(path, platform::File::Mode::Create);
    if (!index.writeFile(file, "word", "words.dbf", 1)) state.SkipWithError("write failed");
    size = file.size();
  }
  state.counters["file_bytes"] = static_cast<double>(size);
  state.counters["keys"] = static_cast<double>(kKeyCount);
}
BENCHMARK(BM_BuildAndWriteIndex)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same number of bytes as the index file, written plainly in 64 KiB runs.
void BM_PlainWriteOfSameSize(benchmark::State& state) {
  const std::string path = scratchFile("plain.bin");
  platform::KeyIndex index = platform::KeyIndex::build(sampleKeys(), kKeyLength);
  {
    platform::File file = platform::File::open(path, platform::File::Mode::Create);
    index.writeFile(file, "word", "words.dbf", 1);
  }
  const std::int64_t size = platform::fileSize(path);
  std::vector<char> run(64 * 1024, 'x');
  for (auto _ : state) {
    platform::File file = platform::File::open(path, platform::File::Mode::Create);
    for (std::int64_t done = 0; done < size; done += static_cast<std::int64_t>(run.size()))
      if (!file.write(run.data(), std::min<std::size_t>(run.size(), static_cast<std::size_t>(size - done))))
        state.SkipWithError("write failed");
  }
  state.counters["file_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_PlainWriteOfSameSize)->Unit(benchmark::kMillisecond)->Iterations(5);

// Half the texts are beginnings (1 to 40 bytes) of existing keys, half are
// those beginnings with the last byte changed, most of which miss.
void BM_Seek(benchmark::State& state) {
  static const platform::KeyIndex index = platform::KeyIndex::build(sampleKeys(), kKeyLength);
  std::mt19937_64 random(7);
  std::vector<std::string> texts(kSeekCount);
  for (std::size_t i = 0; i < kSeekCount; ++i) {
    const char* key = sampleKeys().data() + (random() % kKeyCount) * kKeyLength;
    std::string text(key, 1 + random() % kKeyLength);
    if (i % 2) text.back() = static_cast<char>('a' + random() % 26);
    texts[i] = std::move(text);
  }
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const std::string& text : texts) found += index.seek(text).has_value();
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kSeekCount));
  state.counters["ns_per_seek"] = benchmark::Counter(
      static_cast<double>(state.iterations() * kSeekCount),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_Seek)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
