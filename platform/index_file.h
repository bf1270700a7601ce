// An ordered index on one character key: the key order that a work area
// follows while the index controls it, the prefix seek, and the index file
// that is left on disk (its page layout is drawn in index_file.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class File;

inline constexpr int kMaxIndexKeyLength = 330;
inline constexpr std::size_t kMaxIndexExpression = 429;

// The most keys that one 1024-byte page holds for a key length: always odd.
int maxKeysPerPage(int keyLength);

class KeyIndex {
 public:
  KeyIndex() = default;
  // `keys` holds the L-byte key of every record in record-number order
  // (record r at (r - 1) * L). Sorts once: by key bytes as unsigned values,
  // equal keys by record number. A length outside 1 to 330 gives an empty
  // index that writes no file.
  static KeyIndex build(std::vector<char> keys, int keyLength);

  int keyLength() const { return keyLength_; }
  std::size_t size() const { return order_.size(); }
  // The record number at a position of the key order (0-based).
  std::uint32_t recordAt(std::size_t position) const { return order_[position]; }
  // The key order position of a record, for a skip that starts on it.
  std::optional<std::size_t> positionOf(std::uint32_t record) const;

  // The first position in key order whose key begins with `text`, compared
  // over min(text length, L) bytes as unsigned values; nullopt when none.
  std::optional<std::size_t> seek(std::string_view text) const;

  // Writes the whole file (header page and the tree pages, each page once)
  // into an open, empty file. False when a write failed.
  bool writeFile(File& file, std::string_view keyExpression,
                 std::string_view tableFileName,
                 std::uint8_t tableChangeCounter) const;

 private:
  int keyLength_ = 0;
  std::vector<char> keys_;               // L bytes each, in key order
  std::vector<std::uint32_t> order_;     // record numbers in key order
  std::vector<std::uint32_t> positions_; // record number - 1 -> position
  std::vector<std::uint64_t> prefixes_;  // first 8 key bytes, big-endian, in key order
};

}  // namespace platform
