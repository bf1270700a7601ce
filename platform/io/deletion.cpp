/*
 * Deletes one named file, or each non-directory entry of one folder whose name matches a pattern,
 * handing every removal to removeFile and returning nothing on any failure.
 */
#include "platform/io/deletion.h"

#include <string>
#include <vector>

#include "platform/io/file_system.h"
#include "platform/io/names.h"

namespace platform {

void deleteFile(std::string_view nameOrPattern) {
  const std::string name(nameOrPattern);
  if (name.find_first_of("*?[") == std::string::npos) {
    removeFile(name);
    return;
  }
  // A pattern names files of one directory: the part after the last "/".
  std::string dir = ".";
  std::string pattern = name;
  if (auto slash = name.rfind('/'); slash != std::string::npos) {
    // A slash at the start names the root, so "/x*" lists "/" rather than an empty directory name.
    dir = slash == 0 ? "/" : name.substr(0, slash);
    pattern = name.substr(slash + 1);
  }
  io::FileSystem& fs = io::fileSystem();
  std::vector<std::string> names;
  // A folder that cannot be listed deletes nothing.
  if (fs.list(dir, names) != 0) return;
  for (const std::string& entry : names) {
    if (!matchesPattern(pattern, entry)) continue;
    const std::string path = dir == "." ? entry : dir + "/" + entry;
    io::NodeInfo info;
    if (fs.status(path, /*followLink=*/false, info) == 0 && info.kind != io::NodeKind::Directory)
      removeFile(path);
  }
}

}  // namespace platform
