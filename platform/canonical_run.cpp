#include "platform/canonical_run.h"

#include "platform/numbers.h"

namespace platform {

CanonicalRun::CanonicalRun(const std::vector<Field>& fields, std::size_t runLength) {
  constexpr std::size_t kWord = sizeof(std::uint64_t);
  constexpr std::size_t kChunk = kChunkWords * kWord;
  const std::size_t words = (runLength + kWord - 1) / kWord;
  const std::size_t chunks = (words + kChunkWords - 1) / kChunkWords;
  // The run's text when every field holds 0, and which bytes are fields'.
  std::vector<char> zeros(words * kWord, ' '), mask(words * kWord, 0);
  const auto count = static_cast<std::uint32_t>(fields.size());
  firstField_.assign(chunks, count);
  endField_.assign(chunks, 0);
  for (std::uint32_t i = 0; i < count; ++i) {
    const Field& f = fields[i];
    tests_.push_back({f.offset, CanonicalNumberTest(f.width, f.decimals)});
    // A field that 0 does not fit has no canonical text at all: every field
    // is then tested.
    if (f.width < 1 || !formatFixed(0.0, f.width, f.decimals, zeros.data() + f.offset)) {
      scan_ = false;
      continue;
    }
    std::memset(mask.data() + f.offset, 0xFF, f.width);
    for (std::size_t c = f.offset / kChunk; c <= (f.offset + f.width - 1) / kChunk; ++c) {
      firstField_[c] = std::min(firstField_[c], i);
      endField_[c] = i + 1;
    }
  }
  zeros_.resize(words);
  mask_.resize(words);
  for (std::size_t w = 0; w < words; ++w) {
    std::memcpy(&zeros_[w], zeros.data() + w * kWord, kWord);
    std::memcpy(&mask_[w], mask.data() + w * kWord, kWord);
  }
}

}  // namespace platform
