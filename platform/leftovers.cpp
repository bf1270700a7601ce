/*
 * Builds temporary names of the form program.pid.file and removes from the current folder every
 * plain file whose name has that form for one of the given files. The pid part may be any run of
 * digits, so files left by any process of the program match, this one's included.
 */
#include "platform/leftovers.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>

#include "platform/files.h"

namespace platform {

namespace {

// The names in the current folder, "." and ".." left out.
std::vector<std::string> namesInFolder() {
  std::vector<std::string> names;
  DIR* folder = ::opendir(".");
  // A folder that cannot be opened gives no names, so nothing is removed.
  if (!folder) return names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(folder);
  return names;
}

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string temporaryName(std::string_view program, std::string_view file) {
  return std::string(program) + "." + std::to_string(::getpid()) + "." + std::string(file);
}

bool isTemporaryName(std::string_view name, std::string_view program,
                     const std::vector<std::string>& files) {
  // For program "mc" and file "map.dat", the name "mc.4121.map.dat" leaves rest "4121.map.dat": it
  // is longer than 8, ends with the file, has a dot before it, and "4121" is all digits, so it
  // matches.
  if (!name.starts_with(program) || name.substr(program.size(), 1) != ".") return false;
  const std::string_view rest = name.substr(program.size() + 1);
  return std::any_of(files.begin(), files.end(), [&](const std::string& file) {
    return rest.size() > file.size() + 1 && rest.ends_with(file) &&
           rest[rest.size() - file.size() - 1] == '.' &&
           allDigits(rest.substr(0, rest.size() - file.size() - 1));
  });
}

void removeLeftovers(std::string_view program, const std::vector<std::string>& files) {
  if (files.empty()) return;
  for (const std::string& name : namesInFolder())
    if (isTemporaryName(name, program, files) && isPlainFile(name)) removeFile(name);
}

}  // namespace platform
