#include "platform/io/leftovers.h"

#include <unistd.h>

#include <algorithm>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/file_system.h"

namespace platform {

namespace {

bool allDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string temporaryName(std::string_view program, std::string_view file) {
  // With program "app", process 4021 and file "t.dbf" the name is "app.4021.t.dbf".
  return std::string(program) + "." + std::to_string(::getpid()) + "." + std::string(file);
}

bool isTemporaryName(std::string_view name, std::string_view program,
                     const std::vector<std::string>& files) {
  // Traced for "app.17.t.dbf" with program "app": rest is "17.t.dbf", and for "t.dbf" its size 8
  // exceeds 6, rest[2] is '.', and "17" is all digits, so it matches; "app..t.dbf" fails on the
  // empty number.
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
  // A folder that cannot be listed keeps what it holds: the run goes on.
  std::vector<std::string> names;
  // Listing happens before any removal, so a failed listing removes nothing.
  if (io::fileSystem().list(".", names) != 0) return;
  for (const std::string& name : names)
    if (isTemporaryName(name, program, files) && isPlainFile(name)) removeFile(name);
}

}  // namespace platform
