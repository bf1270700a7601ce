// A break (SIGTERM, SIGQUIT, SIGHUP) at any moment ends the process with
// exit status 3 and leaves every table file a table: never a file made but
// not yet given its header. A child process makes, fills and replaces
// tables without pause; the test breaks it at moments spread over a few
// milliseconds and looks at what is on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/alert.h"
#include "platform/process.h"
#include "platform/table.h"
#include "tests/unit/run_support.h"

namespace {

using TableBreakTest = testsupport::ScratchDirTest;

// Tells the parent on `ready` once the break handling is in place. A second
// thread idles beside it, as the screen's does, so that a break may arrive
// in either thread.
[[noreturn]] void makeTablesForever(int ready) {
  platform::installBreakHandling();
  std::thread([] {
    for (;;) ::pause();
  }).detach();
  (void)!::write(ready, "r", 1);
  testsupport::RecordingAlert alerts;
  platform::ErrorAlert alert;
  alert.setHandler(&alerts);
  platform::Tables tables(alert);
  std::vector<platform::FieldSpec> fields;
  for (int f = 1; f <= 300; ++f) fields.push_back({"V" + std::to_string(f), "N", 6, 0});
  for (long i = 0;; ++i) {
    const std::string name = "t" + std::to_string(i % 3);
    tables.create(name, fields);
    tables.use(name);
    for (int r = 0; r < 3; ++r) {
      tables.appendBlank();
      tables.replaceNumber(1, static_cast<double>(i));
    }
    tables.close();
  }
}

TEST_F(TableBreakTest, BreakWhileTablesAreMadeLeavesOnlyWholeTables) {
  const int signals[] = {SIGTERM, SIGQUIT, SIGHUP};
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) makeTablesForever(ready[1]);
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + 97 * round));
    ::kill(child, signals[round % 3]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(testsupport::brokenTables(dir()), std::vector<std::string>{});
  }
}

// A break while breaks are deferred waits for the end of the deferral, and
// ends the process there.
TEST_F(TableBreakTest, DeferredBreakEndsTheProcessWhenTheDeferralEnds) {
  const testsupport::ChildOutput out = testsupport::inChild([](int fd) {
    platform::installBreakHandling();
    {
      platform::DeferBreaks deferred;
      ::kill(::getpid(), SIGTERM);
      (void)!::write(fd, "during ", 7);
    }
    (void)!::write(fd, "after", 5);
  });
  ASSERT_TRUE(WIFEXITED(out.status));
  EXPECT_EQ(WEXITSTATUS(out.status), 3);
  EXPECT_EQ(out.said, "during ");
}

}  // namespace
