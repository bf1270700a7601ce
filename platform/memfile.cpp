// Placeholder: the memory file reader is being written.
#include "platform/memfile.h"

namespace platform {
bool parseMemFile(std::string_view,
                  const std::function<void(const std::string&, std::optional<Value>)>&) {
  return false;
}
bool restoreMemFile(std::string_view, MemVars&, ErrorAlert&) { return false; }
}  // namespace platform
