// What the tests of the square tables, the column statistics, the
// co-occurrences and the cosines share: an occurrence table written the way
// the counting leaves it, realistic random ones, a runtime on an in-memory
// screen, and the texts of table cells formatted independently of the code
// under test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "netbuild/netbuild.h"
#include "platform/memory_screen.h"
#include "tests/unit/table_fixture.h"
#include "tests/unit/test_support.h"

namespace squaretest {

using Rows = std::vector<std::vector<double>>;  // documents x places

// "V1" ... "Vn".
std::vector<std::string> columnNames(int n);

// matrix.dbf with one numeric column N(6,0) per name and one record per row,
// every cell an explicit number. Repeated names are kept (the structure
// alert is answered with Ignore). Alerts go to `alert`.
void writeMatrix(const std::vector<std::string>& names, const Rows& rows,
                 testsupport::RecordingAlert& alert);
inline void writeMatrix(const Rows& rows, testsupport::RecordingAlert& alert) {
  writeMatrix(columnNames(rows.empty() ? 0 : static_cast<int>(rows[0].size())), rows, alert);
}

// An occurrence matrix as a patent map gives it: each document has 1 to 6
// addresses, places drawn with Zipf-like weights (two addresses of one
// document may share a place), every place at least once when there are
// enough addresses.
Rows zipfMatrix(int places, int documents, std::uint64_t seed);

// Field texts: a number right-aligned in `width` with `decimals`, or blanks.
std::string cell(double value, int width = 6, int decimals = 0);
inline std::string blank(int width = 6) { return std::string(width, ' '); }
// A record: the blank deletion flag and the field texts.
std::string record(const std::vector<std::string>& fields);

// The descriptors of N numeric fields with the given names.
std::vector<platform::testing::ExpectedField> numericFields(const std::vector<std::string>& names,
                                                            int width, int decimals);

// One run of the phases: a runtime on an in-memory screen, answering every
// alert with Ignore, and the state that passes between the phases.
struct PhaseRun {
  explicit PhaseRun(const char* vcos = "y") {
    rt.vars.assign("vcos", platform::Value::character(vcos));
  }
  platform::MemoryScreen screen;
  testsupport::RecordingAlert alerts;
  platform::Runtime rt{screen, &alerts};
  netbuild::RunState state;
};

// The text form of a computed number: str() without its leading blanks.
std::string numericText(const platform::Number& n);

}  // namespace squaretest
