// Placeholder: this phase is being written.
#include "netbuild/netbuild.h"

namespace netbuild {
Flow computeColumnStatistics(platform::Runtime&, RunState&) { return Flow::Continue; }
}  // namespace netbuild
