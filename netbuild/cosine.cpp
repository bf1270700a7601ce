// Placeholder: this phase is being written.
#include "netbuild/netbuild.h"

namespace netbuild {
void fillCosines(platform::Runtime&, RunState&) {}
}  // namespace netbuild
