// Placeholder: this phase is being written.
#include "netbuild/netbuild.h"

namespace netbuild {
void writeOneModeFiles(platform::Runtime&, const RunState&) {}
}  // namespace netbuild
