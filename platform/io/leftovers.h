// Files that a run writes under temporary names of its own before it gives
// them their real names: "<program>.<pid>.<file>", beside the real file.
// Every end that the process sees removes them (process.h). A run killed
// where no handler runs (SIGKILL, the OOM killer, a power cut) leaves them
// behind, and the next run in the folder removes them: holding the folder's
// lock, it knows that no other run of the program is writing there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The temporary name under which this process writes `file`.
std::string temporaryName(std::string_view program, std::string_view file);

// True when `name` is the temporary name that a process of `program`, any
// process, gives one of `files`: the process number all digits, nothing
// before or after.
bool isTemporaryName(std::string_view name, std::string_view program,
                     const std::vector<std::string>& files);

// Removes every regular file of the current folder whose name is such a
// temporary name. For a run that holds the folder's lock only.
void removeLeftovers(std::string_view program, const std::vector<std::string>& files);

}  // namespace platform
