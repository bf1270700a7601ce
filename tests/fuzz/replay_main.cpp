// Replays a fuzz target over every file of its kept corpus, so that the test
// suite runs each input that once mattered, in any build.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  int replayed = 0;
  for (int a = 1; a < argc; ++a) {
    std::vector<std::string> paths;
    if (DIR* dir = opendir(argv[a])) {
      while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') paths.push_back(std::string(argv[a]) + "/" + entry->d_name);
      closedir(dir);
    } else {
      paths.emplace_back(argv[a]);
    }
    for (const auto& path : paths) {
      std::ifstream in(path, std::ios::binary);
      std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++replayed;
    }
  }
  std::printf("replayed %d inputs\n", replayed);
  return 0;
}
