// Placeholder: this phase is being written.
#include "netbuild/netbuild.h"

namespace netbuild {
void makeSquareTables(platform::Runtime&, RunState&) {}
}  // namespace netbuild
