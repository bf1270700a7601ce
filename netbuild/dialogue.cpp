// Placeholder: this phase is being written.
#include "netbuild/netbuild.h"

namespace netbuild {
void openingDialogue(platform::Runtime&) {}
}  // namespace netbuild
