// Not a test of its own: the end-to-end tests run trellmap on a map in a real
// terminal and, through this driver, the same map in a second directory in
// this process, on the in-memory screen; the two must leave the same bytes
// and the same screen.
//
//   TRELLMAP_MAP_DIR      the directory of the map (the driver skips without it)
//   TRELLMAP_KEYS         the keys typed, in order (the answer, then any key)
//   TRELLMAP_SCREEN_FILE  where the last screen goes: its 24 rows, then a
//                         line "cursor ROW COL"
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "netbuild/netbuild.h"
#include "platform/memory_screen.h"
#include "tests/unit/test_support.h"

namespace netbuild {
namespace {

TEST(InProcessRunDriver, RunsTheMapThatTheEnvironmentNames) {
  const char* dir = std::getenv("TRELLMAP_MAP_DIR");
  if (!dir) GTEST_SKIP() << "driver for the end-to-end tests: TRELLMAP_MAP_DIR is not set";
  const char* keys = std::getenv("TRELLMAP_KEYS");
  const char* screenFile = std::getenv("TRELLMAP_SCREEN_FILE");

  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  platform::MemoryScreen screen;
  screen.pushText(keys ? keys : "");
  testsupport::RecordingAlert handler;
  // A run that asks for more keys than it was given ends as on a lost
  // terminal, with status 3.
  int status = -1;
  const int ended = testsupport::endStatusOf([&] {
    status = platform::runModule(module(), screen, &handler, platform::Options{}, ::getpid());
  });
  if (ended != -1) status = ended;
  std::filesystem::current_path(previous);

  if (screenFile) {
    std::ofstream out(screenFile, std::ios::binary);
    out << screen.dump() << "\ncursor " << screen.cursorRow() << " " << screen.cursorCol() << "\n";
  }
  EXPECT_EQ(status, 0);
  for (const auto& e : handler.errors) ADD_FAILURE() << "alert " << e.code << ": " << e.description;
}

}  // namespace
}  // namespace netbuild
