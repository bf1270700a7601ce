/*
 * Builds the inputs and expected texts for the square-table tests. It writes matrix.dbf through
 * platform::Tables with one N(6,0) field per name, and draws random occurrence matrices with
 * Zipf-like place weights from a seeded 64-bit Mersenne Twister. It also formats cell and record
 * texts with snprintf, independently of the code under test.
 */
#include "tests/unit/square_phases_support.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>

#include "platform/alert.h"
#include "platform/table.h"

namespace squaretest {

std::vector<std::string> columnNames(int n) {
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) names.push_back("V" + std::to_string(i));
  return names;
}

void writeMatrix(const std::vector<std::string>& names, const Rows& rows,
                 testsupport::RecordingAlert& alertHandler) {
  platform::ErrorAlert alert;
  alert.setHandler(&alertHandler);
  platform::Tables tables(alert);
  std::vector<platform::FieldSpec> fields;
  for (const auto& name : names) fields.push_back({name, "N", 6, 0});
  ASSERT_TRUE(tables.create("matrix.dbf", fields));
  tables.use("matrix");
  // A row shorter than the names is padded with 0, so every cell is written as an explicit number.
  for (const auto& row : rows) {
    ASSERT_TRUE(tables.appendBlank());
    for (std::size_t c = 0; c < names.size(); ++c)
      tables.replaceNumber(static_cast<int>(c) + 1, c < row.size() ? row[c] : 0.0);
  }
  tables.closeAll();
}

Rows zipfMatrix(int places, int documents, std::uint64_t seed) {
  const std::size_t n = static_cast<std::size_t>(std::max(places, 0));
  Rows rows(static_cast<std::size_t>(std::max(documents, 0)), std::vector<double>(n, 0.0));
  // Negative sizes count as zero; with no places or no documents the all-zero rows are returned
  // without drawing.
  if (n == 0 || rows.empty()) return rows;
  // The engine's raw numbers are the same everywhere; the standard
  // distributions are not, so the draws are made here.
  std::mt19937_64 engine(seed);
  auto unit = [&engine] { return static_cast<double>(engine() >> 11) / 9007199254740992.0; };
  auto below = [&engine](std::size_t k) { return static_cast<std::size_t>(engine() % k); };

  // The place of rank k is drawn with weight 1 / (k + 1); ranks are dealt to
  // places at random.
  std::vector<double> cumulative(n);
  double total = 0;
  // cumulative[k] is the running sum of 1/(k+1); for three places it holds 1, 1.5 and about 1.833.
  for (std::size_t k = 0; k < n; ++k) cumulative[k] = total += 1.0 / (k + 1.0);
  std::vector<std::size_t> placeOfRank(n);
  for (std::size_t k = 0; k < n; ++k) placeOfRank[k] = k;
  // Shuffles the ranks over the places with the engine's own draws, so one seed gives one matrix.
  for (std::size_t k = n; k > 1; --k) std::swap(placeOfRank[k - 1], placeOfRank[below(k)]);
  auto drawPlace = [&] {
    // For example, with three places and unit() = 0.6, the point is 1.1, and lower_bound finds
    // rank 1 (cumulative 1.5); min keeps a point at the very top inside the table.
    const auto rank = std::lower_bound(cumulative.begin(), cumulative.end(), unit() * total);
    return placeOfRank[std::min<std::size_t>(rank - cumulative.begin(), n - 1)];
  };

  // 1 to 6 addresses a document, about 3 on average.
  const std::size_t addressesUpTo[] = {20, 40, 60, 75, 88, 100};  // per cent, cumulative
  std::vector<std::pair<std::size_t, std::size_t>> addresses;  // document, place
  for (std::size_t d = 0; d < rows.size(); ++d) {
    const std::size_t u = below(100);
    std::size_t count = 1;
    while (count < 6 && u >= addressesUpTo[count - 1]) ++count;
    for (std::size_t a = 0; a < count; ++a) addresses.emplace_back(d, drawPlace());
  }
  // A place never drawn takes over an address of a place drawn twice or more.
  std::vector<std::size_t> uses(n, 0);
  std::size_t spare = 0;
  // spare counts each address after the first at its place, which are the addresses that can be
  // handed to an unused place.
  for (const auto& a : addresses) spare += uses[a.second]++ > 0 ? 1 : 0;
  for (std::size_t p = 0; p < n && spare > 0; ++p) {
    // While spare is positive, some place holds two or more addresses, so this random search for
    // one always ends.
    while (uses[p] == 0) {
      auto& victim = addresses[below(addresses.size())];
      if (uses[victim.second] < 2) continue;
      --uses[victim.second];
      victim.second = p;
      ++uses[p];
      --spare;
    }
  }
  // Two addresses of one document at one place add up to a count of 2 in that cell.
  for (const auto& [document, place] : addresses) rows[document][place] += 1;
  return rows;
}

std::string cell(double value, int width, int decimals) {
  char text[64];
  // The width is a minimum: cell(5) gives "     5", but a value wider than the width is not cut.
  std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
  return text;
}

std::string record(const std::vector<std::string>& fields) {
  std::string out = " ";
  for (const auto& f : fields) out += f;
  return out;
}

std::vector<platform::testing::ExpectedField> numericFields(const std::vector<std::string>& names,
                                                            int width, int decimals) {
  std::vector<platform::testing::ExpectedField> fields;
  for (const auto& name : names) fields.push_back({name, 'N', width, decimals});
  return fields;
}

// str() pads to the number's width; ltrim drops the leading blanks.
std::string numericText(const platform::Number& n) { return platform::ltrim(platform::str(n)); }

}  // namespace squaretest
