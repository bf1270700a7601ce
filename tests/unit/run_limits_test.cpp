// A map with more places than a table can have fields: the occurrence table
// is refused through the alert with a text that names it, and no table of
// the run is left malformed, whether the user aborts there or goes on.
#include <gtest/gtest.h>

#include <string>

#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "tests/unit/run_support.h"

namespace {

using testsupport::RecordingAlert;
using testsupport::ScratchDirTest;

class RunLimitsTest : public ScratchDirTest {
 protected:
  // The small map with its place table grown to `places` places.
  void makeMapWithPlaces(int places) {
    testsupport::makeSmallMap();
    platform::ErrorAlert alert;
    platform::Tables tables(alert);
    tables.use("words");
    for (int p = tables.recCount() + 1; p <= places; ++p) {
      tables.appendBlank();
      tables.replace(1, platform::Value::character("Place " + std::to_string(p) + ", XX"));
    }
    tables.close();
  }
};

TEST_F(RunLimitsTest, MorePlacesThanFieldsAbortsAtTheOccurrenceTable) {
  makeMapWithPlaces(2047);
  RecordingAlert alerts;
  alerts.abort = true;
  EXPECT_EQ(testsupport::runWhole(alerts), 2);
  ASSERT_EQ(alerts.errors.size(), 1u);
  EXPECT_EQ(alerts.errors[0].code, platform::err::kFieldSize);
  EXPECT_EQ(alerts.errors[0].description, "matrix.dbf:;2047 fields, but a table holds at most 2046");
  EXPECT_FALSE(platform::fileExists("matrix.dbf"));
  EXPECT_EQ(testsupport::brokenTables(dir()), std::vector<std::string>{});
}

TEST_F(RunLimitsTest, MorePlacesThanFieldsLeavesNoMalformedTableAfterIgnore) {
  makeMapWithPlaces(2047);
  RecordingAlert alerts;
  EXPECT_EQ(testsupport::runWhole(alerts), 0);
  ASSERT_FALSE(alerts.errors.empty());
  EXPECT_EQ(alerts.errors[0].code, platform::err::kFieldSize);
  // What follows is what the phases meet in the areas that stay empty, and
  // the file append, which finds no matrix2.txt to copy.
  for (std::size_t i = 1; i < alerts.errors.size(); ++i)
    EXPECT_TRUE(alerts.errors[i].code == platform::err::kNoTable ||
                alerts.errors[i].code == platform::err::kNoField ||
                alerts.errors[i].description ==
                    "COPY FILE:;file 'matrix2.txt';no such file or directory")
        << alerts.errors[i].code << " " << alerts.errors[i].description;
  for (const char* table : {"matrix.dbf", "matrix2.dbf", "coocc.dbf", "cosine.dbf"})
    EXPECT_FALSE(platform::fileExists(table)) << table;
  EXPECT_EQ(testsupport::brokenTables(dir()), std::vector<std::string>{});
}

TEST_F(RunLimitsTest, AtTheFieldLimitTheRunGoesThrough) {
  makeMapWithPlaces(2046);
  RecordingAlert alerts;
  alerts.abort = true;
  // The places beyond the four of the small map never occur: the run ends
  // at the zero-column stop on the fifth, with every table made.
  EXPECT_EQ(testsupport::runWhole(alerts, 'n'), 0);
  EXPECT_TRUE(alerts.errors.empty());
  for (const char* table : {"matrix.dbf", "matrix2.dbf", "coocc.dbf", "cosine.dbf"})
    EXPECT_TRUE(platform::fileExists(table)) << table;
  EXPECT_EQ(testsupport::brokenTables(dir()), std::vector<std::string>{});
}

}  // namespace
