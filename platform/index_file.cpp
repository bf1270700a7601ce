// Placeholder: the index file is being written. These stand-ins keep the
// table layer linking until then; they order nothing and write nothing.
#include "platform/index_file.h"

namespace platform {
int maxKeysPerPage(int keyLength) {
  int m = 1016 / (keyLength + 8);
  if (m % 2 == 0) return m - 1;
  return m >= 5 ? m - 2 : m;
}

KeyIndex KeyIndex::build(std::vector<char>, int keyLength) {
  KeyIndex index;
  index.keyLength_ = keyLength;
  return index;
}

std::optional<std::size_t> KeyIndex::positionOf(std::uint32_t) const { return std::nullopt; }

std::optional<std::size_t> KeyIndex::seek(std::string_view) const { return std::nullopt; }

bool KeyIndex::writeFile(File&, std::string_view, std::string_view, std::uint8_t) const {
  return false;
}
}  // namespace platform
