// mapgen: makes a patent map as the sibling map program leaves it, for the
// sample map, the tests and the benchmarks (the map itself is described in
// map_generator.h):
//
//   mapgen DIR [--places N] [--documents D] [--seed S] [--table inv|ass]
//              [--shuffle] [--no-mem]
//
// DIR is made when it does not exist. N may be at most 6 D: every place
// needs an address, and a document has at most 6.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/alert.h"
#include "platform/table.h"
#include "tools/map_generator.h"

namespace {

class StderrAlert : public platform::AlertHandler {
 public:
  platform::AlertChoice ask(const platform::RuntimeError& e) override {
    std::fprintf(stderr, "mapgen: error %d: %s\n", e.code, e.description.c_str());
    return platform::AlertChoice::Abort;
  }
};

// A whole decimal number, nothing else.
bool parseCount(const std::string& text, std::uint64_t& out) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
    return false;
  out = std::strtoull(text.c_str(), nullptr, 10);
  return true;
}

bool parse(int argc, char** argv, std::string& dir, mapgen::MapOptions& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    std::uint64_t n = 0;
    if (a == "--places" && hasValue && parseCount(argv[++i], n)) o.places = n;
    else if (a == "--documents" && hasValue && parseCount(argv[++i], n)) o.documents = n;
    else if (a == "--seed" && hasValue && parseCount(argv[++i], n)) o.seed = n;
    else if (a == "--table" && hasValue) o.table = argv[++i];
    else if (a == "--shuffle") o.shuffle = true;
    else if (a == "--no-mem") o.memFile = false;
    else if (!a.empty() && a[0] != '-' && dir.empty()) dir = a;
    else return false;
  }
  return !dir.empty() && mapgen::optionsAreValid(o);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  mapgen::MapOptions o;
  if (!parse(argc, argv, dir, o)) {
    std::fprintf(stderr,
                 "usage: mapgen DIR [--places N] [--documents D] [--seed S] "
                 "[--table inv|ass] [--shuffle] [--no-mem]\n"
                 "       (1 <= D <= %zu, 1 <= N <= %zu D)\n",
                 mapgen::kMostDocuments, mapgen::kMostAddressesPerDocument);
    return 2;
  }
  std::error_code failure;
  std::filesystem::create_directories(dir, failure);
  std::filesystem::current_path(dir, failure);
  if (failure) {
    std::fprintf(stderr, "mapgen: cannot use directory %s: %s\n", dir.c_str(),
                 failure.message().c_str());
    return 1;
  }
  StderrAlert alertHandler;
  platform::ErrorAlert alert;
  alert.setHandler(&alertHandler);
  platform::Tables tables(alert);
  std::string error;
  if (!mapgen::writeMap(mapgen::generateMap(o), o, tables, error)) {
    std::fprintf(stderr, "mapgen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
