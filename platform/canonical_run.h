// Which numeric fields of a record's bytes are not already the text that
// writing their value gives, found in one pass. The copies of a table (the
// copy by values and the fixed-width text copy) take a record's bytes whole
// and write anew only those fields.
//
// Most cells of the large matrices hold 0. So the bytes are compared, 32 at
// a time, with the text that they have when every numeric field holds 0
// ("     0", "  0.000000"), which is canonical, and only the fields that
// reach into a stretch that differs are tested one by one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/cell_text.h"

namespace platform {

class CanonicalRun {
 public:
  struct Field {
    std::size_t offset;  // in the run
    int width;
    int decimals;
  };

  // The numeric fields of a run of `runLength` bytes, in increasing offset,
  // without overlaps.
  CanonicalRun(const std::vector<Field>& fields, std::size_t runLength);

  // Calls odd(i) for every field i, in order, whose text at run + its
  // offset is not canonical. Up to 7 bytes after the run are read
  // (kCellTextSlack).
  template <typename Odd>
  void forEachOdd(const char* run, Odd&& odd) const {
    // Held apart from the members: `odd` may write anywhere.
    const Test* const tests = tests_.data();
    const std::uint64_t* const zeros = zeros_.data();
    const std::uint64_t* const mask = mask_.data();
    if (!scan_) return testFields(tests, 0, tests_.size(), run, odd);
    auto difference = [&](std::size_t w) {
      std::uint64_t word;
      std::memcpy(&word, run + w * sizeof word, sizeof word);
      return (word ^ zeros[w]) & mask[w];
    };
    const std::size_t words = zeros_.size();
    std::size_t next = 0;  // the fields before it are settled
    for (std::size_t chunk = 0; chunk < firstField_.size(); ++chunk) {
      const std::size_t w = chunk * kChunkWords;
      std::uint64_t differs = 0;
      if (w + kChunkWords <= words) {
        differs = difference(w) | difference(w + 1) | difference(w + 2) | difference(w + 3);
      } else {
        for (std::size_t k = w; k < words; ++k) differs |= difference(k);
      }
      if (differs == 0) continue;
      const std::size_t from = std::max<std::size_t>(next, firstField_[chunk]);
      next = std::max<std::size_t>(from, endField_[chunk]);
      testFields(tests, from, next, run, odd);
    }
  }

 private:
  // The run is compared in chunks of four words.
  static constexpr std::size_t kChunkWords = 4;
  struct Test {
    std::size_t offset;
    CanonicalNumberTest canonical;
  };

  template <typename Odd>
  [[gnu::always_inline]] static void testFields(const Test* tests, std::size_t from, std::size_t to,
                                                const char* run, Odd& odd) {
    for (std::size_t i = from; i < to; ++i)
      if (!tests[i].canonical(run + tests[i].offset)) odd(i);
  }
  std::vector<Test> tests_;
  bool scan_ = true;
  std::vector<std::uint64_t> zeros_, mask_;  // per word of the run
  // Per chunk: the first field that reaches into it, and the first field
  // after those that do.
  std::vector<std::uint32_t> firstField_, endField_;
};

}  // namespace platform
