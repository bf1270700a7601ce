// Placeholder: this phase is being written.
#include "netbuild/netbuild.h"

namespace netbuild {
void countOccurrences(platform::Runtime&) {}
}  // namespace netbuild
