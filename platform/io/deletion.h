// Deleting files by name or by pattern. A deletion that fails is silent for
// the caller of deleteFile: the name stays and the run goes on.
#pragma once

#include <string_view>

namespace platform {

// Deletes one file, or every file of the folder that the pattern's directory
// names (the current one without) whose name matches it when the name holds
// "*", "?" or "[" ("[" opens a set of characters). Silent on every failure.
// The name is gone when this returns; the blocks of a large file are freed
// by a thread of its own, off the caller's way.
void deleteFile(std::string_view nameOrPattern);
// Deletes one file by name (never what a symbolic link points to), the
// blocks of a large file freed off the caller's way like deleteFile's.
// False when the name stays, with the system's error number in `error`.
bool removeFile(std::string_view name, int* error = nullptr);
// Removes the name alone (a symbolic link itself, never its target), for a
// file whose blocks are freed already; the error number, 0 when it is gone.
int unlinkName(std::string_view name);

}  // namespace platform
