// Placeholder: this phase is being written.
#include "netbuild/netbuild.h"

namespace netbuild {
void numberPlaces(platform::Runtime&, RunState&) {}
}  // namespace netbuild
