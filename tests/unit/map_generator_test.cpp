// The map generator behind mapgen: the promises the tests and benchmarks
// rely on, over small and tight maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tools/map_generator.h"

namespace mapgen {
namespace {

// Checks generateMap over several map shapes. Each Shape gives a place count, a document count and
// whether to shuffle. The parameterised test copies these into MapOptions, confirms
// optionsAreValid accepts them, and builds the map. It then checks that place keys are unique and
// that every place and every document is addressed. It also checks the per-document address cap,
// that the last address belongs to the highest document, and that addresses stay in document order
// when shuffle is off. A second test builds options that optionsAreValid must refuse.
struct Shape {
  std::size_t places, documents;
  bool shuffle;
};

class MapGeneratorTest : public ::testing::TestWithParam<Shape> {};

TEST_P(MapGeneratorTest, EveryPlaceOccursAndTheLastRecordHoldsTheHighestNumber) {
  MapOptions o;
  o.places = GetParam().places;
  o.documents = GetParam().documents;
  o.shuffle = GetParam().shuffle;
  ASSERT_TRUE(optionsAreValid(o));
  const Map map = generateMap(o);

  ASSERT_EQ(map.places.size(), o.places);
  std::set<std::string> keys;
  for (const auto& p : map.places) keys.insert(placeKey(p));
  EXPECT_EQ(keys.size(), o.places) << "place keys are unique";

  // Indexed directly by document number, so slot 0 stays unused; the asserts below keep every
  // document between 1 and o.documents.
  std::vector<std::size_t> perDocument(o.documents + 1, 0);
  std::vector<bool> used(o.places, false);
  bool inOrder = true;
  for (std::size_t i = 0; i < map.addresses.size(); ++i) {
    const Address& a = map.addresses[i];
    ASSERT_GE(a.document, 1u);
    ASSERT_LE(a.document, o.documents);
    ASSERT_LT(a.place, o.places);
    ++perDocument[a.document];
    used[a.place] = true;
    // Only neighbouring addresses are compared, so any single step back marks the whole sequence
    // unordered; the flag is enforced only when shuffle is off.
    if (i > 0 && a.document < map.addresses[i - 1].document) inOrder = false;
  }
  for (std::size_t d = 1; d <= o.documents; ++d) {
    EXPECT_GE(perDocument[d], 1u) << d;
    EXPECT_LE(perDocument[d], kMostAddressesPerDocument) << d;
  }
  EXPECT_EQ(std::count(used.begin(), used.end(), false), 0);
  // The last address itself must carry the highest document number, not merely some address; with
  // Shape{1, 1, true} the one address must belong to document 1.
  EXPECT_EQ(map.addresses.back().document, o.documents);
  EXPECT_TRUE(o.shuffle || inOrder);
}

// Twelve places over two documents sits exactly at the limit that makes thirteen places invalid in
// the test below, so every address slot is needed.
INSTANTIATE_TEST_SUITE_P(Shapes, MapGeneratorTest,
                         ::testing::Values(Shape{40, 300, false}, Shape{40, 300, true},
                                           Shape{12, 2, false},   // every address needed
                                           Shape{1, 1, true}, Shape{500, 200, true}));

// Each case changes one option from the previous one; documents goes back to 1 before the last
// case so that only the table name "xyz" can make it invalid.
TEST(MapGeneratorOptions, RefuseMapsThatCannotBeMade) {
  MapOptions o;
  o.places = 13;
  o.documents = 2;  // 12 addresses at most
  EXPECT_FALSE(optionsAreValid(o));
  o.places = 1;
  o.documents = 10000000;  // `nr` holds 7 digits
  EXPECT_FALSE(optionsAreValid(o));
  o.documents = 1;
  o.table = "xyz";
  EXPECT_FALSE(optionsAreValid(o));
}

}  // namespace
}  // namespace mapgen
