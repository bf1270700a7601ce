// Placeholder: this phase is being written.
#include "netbuild/netbuild.h"

namespace netbuild {
void fillCooccurrences(platform::Runtime&) {}
}  // namespace netbuild
