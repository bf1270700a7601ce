// The opening dialogue's choice of the address table.
#pragma once

#include <string>

#include "platform/value.h"

namespace netbuild {

// The address table that `v4` names: "inv" when its lower case begins with
// "inv", else "ass" (also for any `v4` that is not text).
std::string addressTableFor(const platform::Value& v4);

}  // namespace netbuild
