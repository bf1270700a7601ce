// The phases after the counting take matrix.dbf's counts from memory while
// the table holds what the run wrote to it, and read the tables back once
// anything went wrong with them. To tell the two apart, matrix.dbf is
// changed behind the run's back after the counting: a cell of document 1 in
// the column of Oslo becomes 7. The counts know nothing of it; a read of the
// table finds it in the fixed-width copy (matrix2.txt), in the statistics
// row of matrix2.dbf (its copy) and in Oslo's vertex size in coocc.dat.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

#include "netbuild/netbuild.h"
#include "platform/memory_screen.h"
#include "tests/unit/run_support.h"

namespace {

using testsupport::RecordingAlert;

struct Case {
  const char* name;
  // Done to matrix.dbf through the runtime after the counting.
  std::function<void(platform::Tables&)> action;
  bool tableRead;  // the phases read the tables back
};

const Case kCases[] = {
    {"NothingGoesWrong", [](platform::Tables&) {}, false},
    {"AWriteToItFails",
     [](platform::Tables& t) {
       t.use("matrix");
       t.replaceNumber(1, t.getNumber(1));
       testsupport::faults().failAt(2, EIO, platform::io::Op::Write);
       t.close();  // the record's block reaches the file, the header does not
     },
     true},
    {"AnAlertAboutItIsIgnored",
     [](platform::Tables& t) {
       t.use("matrix");
       t.go(static_cast<double>(t.recCount()) + 1);
       t.replaceNumber(1, 5);  // at the end position: stores nothing
       t.close();
     },
     true},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class KnownCountsTest : public testsupport::ScratchDirTest,
                        public ::testing::WithParamInterface<Case> {};

TEST_P(KnownCountsTest, CountsFromMemoryOnlyWhileTheTableHoldsWhatTheRunWrote) {
  const Case& c = GetParam();
  testsupport::makeSmallMap();
  platform::MemoryScreen screen;
  RecordingAlert alerts;
  platform::Runtime rt{screen, &alerts};
  netbuild::RunState state;
  screen.pushKey('n');
  rt.channels.startSpool("trellmap", ::getpid(), false);
  netbuild::openingDialogue(rt);
  netbuild::numberPlaces(rt, state);
  netbuild::countOccurrences(rt, state);
  ASSERT_TRUE(alerts.errors.empty());

  c.action(rt.tables);
  testsupport::faults().reset();
  ASSERT_TRUE(platform::fileExists("matrix.dbf"));
  testsupport::patchRecord("matrix.dbf", 1, 1 + 3 * 6, "     7");

  netbuild::writeTwoModeFile(rt, state);
  netbuild::makeSquareTables(rt, state);
  ASSERT_EQ(netbuild::computeColumnStatistics(rt, state), netbuild::Flow::Continue);
  netbuild::fillCooccurrences(rt, state);
  netbuild::writeOneModeFiles(rt, state);
  rt.tables.closeAll();

  // Documents 1 to 6 over Delft, Paris, Austin TX and Oslo.
  const std::string oslo1 = c.tableRead ? "     7" : "     0";
  EXPECT_EQ(readFile("matrix2.txt"),
            "     1     1     0" + oslo1 + "\r\n" + "     1     0     0     0\r\n" +
                "     0     1     1     0\r\n" + "     0     0     0     1\r\n" +
                "     1     0     0     1\r\n" + "     0     0     1     0\r\n");
  // The statistics row, record 7 of matrix2.dbf (161-byte header, 25-byte
  // records): Oslo's sum of squares.
  const std::string matrix2 = readFile("matrix2.dbf");
  ASSERT_EQ(matrix2.size(), 161u + 7 * 25);
  EXPECT_EQ(matrix2.substr(161 + 6 * 25 + 1, 24),
            std::string("     3     2     2") + (c.tableRead ? "    51" : "     2"));
  const std::string size = c.tableRead ? "2.197225" : "0.693147";  // ln 9, ln 2
  EXPECT_NE(readFile("coocc.dat").find("\r\n4 \"Oslo, NO\" 0.0 0.0 0.0  x_fact " + size +
                                       " y_fact " + size + "\r\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(WhatHappensToMatrixDbf, KnownCountsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
