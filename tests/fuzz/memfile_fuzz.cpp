// Feeds arbitrary bytes to the memory file reader: first the parser alone,
// then the whole restore from a file into memory variables with an alert
// handler that answers Ignore, and the display form of every value read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/alert.h"
#include "platform/memfile.h"
#include "platform/memvars.h"

namespace {

class IgnoreEverything : public platform::AlertHandler {
 public:
  platform::AlertChoice ask(const platform::RuntimeError&) override {
    return platform::AlertChoice::Ignore;
  }
};

// Walks a value as the line command and lower() would.
std::size_t touch(const platform::Value& value) {
  std::size_t n = platform::displayForm(value).size() + platform::lowerOf(value).size();
  for (const auto& element : value.elements) n += touch(element);
  return n;
}

std::string scratchFile() {
  return "/tmp/memfile_fuzz." + std::to_string(::getpid()) + ".mem";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t seen = 0;
  platform::parseMemFile(bytes, [&](const std::string& name, std::optional<platform::Value> v) {
    seen += name.size() + (v ? touch(*v) : 0);
  });

  static const std::string path = scratchFile();
  if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);
    IgnoreEverything handler;
    platform::ErrorAlert alert;
    alert.setHandler(&handler);
    platform::MemVars vars(alert);
    vars.assign("v4", platform::Value::character("inv"));
    platform::restoreMemFile(path, vars, alert);
    seen += touch(vars.read("v4"));
    std::remove(path.c_str());
  }
  // Returned only so that nothing of the walk is optimised away.
  return seen == 0 ? 0 : 0;
}
