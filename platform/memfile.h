// The memory file (NAME.mem): reading its variables into the memory variables,
// additively. Its two layouts are drawn in memfile.cpp.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/value.h"

namespace platform {

class ErrorAlert;
class MemVars;

// Reads the variables of a memory file's bytes in order and hands each to
// `store` (a value, or nullopt for a variable without a value). Returns false
// at the first fault; the variables handed over before it stay handed over.
// Never reads outside `bytes` and never allocates more than they can hold.
bool parseMemFile(std::string_view bytes,
                  const std::function<void(const std::string& name,
                                           std::optional<Value> value)>& store);

// Restores NAME (".mem" added when it has no extension) into `vars` in
// addition to the variables that exist. A file that cannot be opened or read
// shows the error alert; returns true on success.
bool restoreMemFile(std::string_view name, MemVars& vars, ErrorAlert& alert);

}  // namespace platform
