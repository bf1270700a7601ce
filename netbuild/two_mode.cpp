// Placeholder: this phase is being written.
#include "netbuild/netbuild.h"

namespace netbuild {
void writeTwoModeFile(platform::Runtime&) {}
}  // namespace netbuild
