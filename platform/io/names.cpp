/*
 * Pure string work on names, with no disk access. matchFrom walks pattern and name together: '*'
 * recurses on every suffix of the name, '?' and sets consume one character, and anything else must
 * be equal. withDefaultExtension decides through withoutExtension, and absolutePath normalises
 * lexically without asking the disk whether the name exists.
 */
#include "platform/io/names.h"

#include <filesystem>
#include <system_error>

namespace platform {

namespace {

// Matches the pattern from its start against the name from its start.
bool matchFrom(std::string_view p, std::string_view n) {
  while (!p.empty()) {
    char c = p.front();
    if (c == '*') {
      p.remove_prefix(1);
      // skip runs from 0 to the whole rest, so "*" also matches nothing: "*.dbf" fails on skip 0
      // against "a.dbf" and succeeds on skip 1.
      for (std::size_t skip = 0; skip <= n.size(); ++skip)
        if (matchFrom(p, n.substr(skip))) return true;
      return false;
    }
    if (n.empty()) return false;
    if (c == '?') {
      p.remove_prefix(1);
      n.remove_prefix(1);
      continue;
    }
    if (c == '[') {
      // The search starts two past '[', so a ']' right after it belongs to the set: "[]a]" matches
      // ']' or 'a'. With no closing ']' the '[' is compared as a plain character.
      std::size_t close = p.find(']', 2);
      if (close != std::string_view::npos) {
        std::string_view set = p.substr(1, close - 1);
        bool negate = !set.empty() && (set[0] == '!' || set[0] == '^');
        if (negate) set.remove_prefix(1);
        bool hit = false;
        for (std::size_t i = 0; i < set.size(); ++i) {
          // A range needs a character after '-', so a set ending in '-' takes it literally: "[a-]"
          // matches 'a' or '-'.
          if (i + 2 < set.size() && set[i + 1] == '-') {
            auto lo = static_cast<unsigned char>(set[i]);
            auto hi = static_cast<unsigned char>(set[i + 2]);
            auto ch = static_cast<unsigned char>(n.front());
            if (ch >= lo && ch <= hi) hit = true;
            i += 2;
          } else if (set[i] == n.front()) {
            hit = true;
          }
        }
        // hit equal to negate means a plain set missed or a negated set hit.
        if (hit == negate) return false;
        p.remove_prefix(close + 1);
        n.remove_prefix(1);
        continue;
      }
    }
    if (c != n.front()) return false;
    p.remove_prefix(1);
    n.remove_prefix(1);
  }
  return n.empty();
}

}  // namespace

bool matchesPattern(std::string_view pattern, std::string_view name) {
  return matchFrom(pattern, name);
}

std::string withDefaultExtension(std::string_view name, std::string_view extension) {
  std::string out(name);
  // An unchanged length means no extension: "data" becomes "data.dbf", and so does "d.v/data",
  // whose only dot precedes the slash. "data." keeps its empty extension.
  if (withoutExtension(name).size() == name.size()) out += extension;
  return out;
}

std::string_view withoutDirectory(std::string_view name) {
  std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string_view withoutExtension(std::string_view name) {
  std::size_t slash = name.find_last_of("/\\");
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    return name.substr(0, dot);
  return name;
}

std::string absolutePath(std::string_view name) {
  std::error_code ignored;
  // The error is dropped; std::filesystem::absolute then yields an empty path, and the result is
  // "".
  return std::filesystem::absolute(std::filesystem::path(name), ignored).lexically_normal().string();
}

}  // namespace platform
