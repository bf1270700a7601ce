// File names as the runtime takes them: default extensions, the parts of a
// name, deletion patterns, and the one form in which the file layer keeps a
// name. No operation on the disk.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The name with `extension` (".dbf") added when it has none (no "." after its
// last directory separator).
std::string withDefaultExtension(std::string_view name, std::string_view extension);
// The name after its last directory separator ("/" or a backslash).
std::string_view withoutDirectory(std::string_view name);
// The name without its extension (from the last "." after its last
// directory separator), or the whole name when it has none.
std::string_view withoutExtension(std::string_view name);
// Whole-name match of a deletion pattern: "*", "?" and sets in "[...]" ("!"
// or "^" first negates, "a-z" is a range).
bool matchesPattern(std::string_view pattern, std::string_view name);
// Absolute and without "." or ".." steps, so that "./a.txt" and "a.txt" are
// one file.
std::string absolutePath(std::string_view name);

}  // namespace platform
