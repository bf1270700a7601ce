// Which numeric fields of a record's bytes are not already the text that
// writing their value gives, found in one pass. The copies of a table (the
// copy by values and the fixed-width text copy) take a record's bytes whole
// and write anew only those fields.
//
// Most cells of the large matrices hold 0. So the bytes are compared eight
// at a time with the text that they have when every numeric field holds 0
// ("     0", "  0.000000"), which is canonical, and only the fields that
// reach into a word that differs are tested one by one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/cell_text.h"
#include "platform/numbers.h"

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
  CanonicalRun(const std::vector<Field>& fields, std::size_t runLength) {
    constexpr std::size_t kWord = sizeof(std::uint64_t);
    const std::size_t words = (runLength + kWord - 1) / kWord;
    std::vector<char> zeros(words * kWord, ' '), mask(words * kWord, 0);
    firstField_.assign(words, static_cast<std::uint32_t>(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field& f = fields[i];
      tests_.push_back({f.offset, CanonicalNumberTest(f.width, f.decimals)});
      // A field that 0 does not fit has no canonical text at all: every
      // field is then tested.
      if (f.width < 1 || !formatFixed(0.0, f.width, f.decimals, zeros.data() + f.offset)) scan_ = false;
      if (f.width < 1) continue;
      std::memset(mask.data() + f.offset, 0xFF, f.width);
      for (std::size_t w = f.offset / kWord; w <= (f.offset + f.width - 1) / kWord; ++w)
        firstField_[w] = std::min(firstField_[w], static_cast<std::uint32_t>(i));
    }
    zeros_.resize(words);
    mask_.resize(words);
    for (std::size_t w = 0; w < words; ++w) {
      std::memcpy(&zeros_[w], zeros.data() + w * kWord, kWord);
      std::memcpy(&mask_[w], mask.data() + w * kWord, kWord);
    }
  }

  // Calls odd(i) for every field i, in order, whose text at run + its
  // offset is not canonical. Up to 8 bytes after the run are read
  // (kCellTextSlack).
  template <typename Odd>
  void forEachOdd(const char* run, Odd&& odd) const {
    const std::size_t count = tests_.size();
    if (!scan_) {
      for (std::size_t i = 0; i < count; ++i)
        if (!tests_[i].canonical(run + tests_[i].offset)) odd(i);
      return;
    }
    // Held apart from the members: `odd` may write anywhere.
    const std::uint64_t* const zeros = zeros_.data();
    const std::uint64_t* const mask = mask_.data();
    const std::size_t words = zeros_.size();
    auto difference = [&](std::size_t w) {
      std::uint64_t word;
      std::memcpy(&word, run + w * sizeof word, sizeof word);
      return (word ^ zeros[w]) & mask[w];
    };
    std::size_t next = 0;  // the fields before it are settled
    for (std::size_t w = 0; w < words; ++w) {
      // Past the words that agree, two at a time.
      while (w + 1 < words && (difference(w) | difference(w + 1)) == 0) w += 2;
      if (w == words || difference(w) == 0) continue;
      // Every field that reaches into the word and is not settled yet.
      std::size_t i = std::max<std::size_t>(next, firstField_[w]);
      for (; i < count && tests_[i].offset < (w + 1) * sizeof(std::uint64_t); ++i)
        if (!tests_[i].canonical(run + tests_[i].offset)) odd(i);
      next = i;
    }
  }

 private:
  struct Test {
    std::size_t offset;
    CanonicalNumberTest canonical;
  };
  std::vector<Test> tests_;
  bool scan_ = true;
  std::vector<std::uint64_t> zeros_, mask_;   // per word of the run
  std::vector<std::uint32_t> firstField_;     // per word: the first field that reaches into it
};

}  // namespace platform
