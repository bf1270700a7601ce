// The making of a patent map as the sibling map program leaves it: the
// address table (inv.dbf or ass.dbf), the place table words.dbf and the
// memory file vsave.mem. mapgen is its command line; the benchmarks and
// tests call it directly, so that every one of them makes the same maps.
//
// The map is realistic in the ways that matter to trellmap: place
// frequencies follow a Zipf-like law (the place of rank k is drawn with
// weight 1 / k), a document has 1 to 6 addresses (about 3.2 on average),
// co-inventors often share a city, every place occurs at least once, `nr`
// reads like "P0000123", and the last record holds the highest document
// number. With `shuffle` the addresses are stored out of `nr` order (still
// with the highest number last). The same options always make the same
// bytes, on every machine (but for the dates in the table headers).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/io/file.h"
#include "platform/table.h"

namespace mapgen {

struct MapOptions {
  std::size_t places = 40;
  std::size_t documents = 300;
  std::uint64_t seed = 1;
  std::string table = "inv";  // or "ass"
  bool shuffle = false;
  bool memFile = true;
};

// Every place needs an address, and a document has at most 6; `nr` has
// room for 7 digits.
inline constexpr std::size_t kMostAddressesPerDocument = 6;
inline constexpr std::size_t kMostDocuments = 9999999;

inline bool optionsAreValid(const MapOptions& o) {
  return o.places >= 1 && o.documents >= 1 && o.documents <= kMostDocuments &&
         o.places <= kMostAddressesPerDocument * o.documents &&
         (o.table == "inv" || o.table == "ass");
}

// splitmix64: a small generator that gives the same numbers everywhere (the
// standard distributions are not portable) and has no stuck state.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

 private:
  std::uint64_t state_;
};

struct Place {
  std::string city;
  std::string state;
  std::string country;
};

struct Address {
  std::size_t document;  // 1..D
  std::size_t place;     // 0..N-1: record place + 1 of words.dbf
  std::string surname;
};

struct Map {
  std::vector<Place> places;       // in record order of words.dbf
  std::vector<Address> addresses;  // in record order of the address table
};

// The place key of an address: city, the state when present, ", " country.
inline std::string placeKey(const Place& p) {
  std::string key = p.city;
  if (!p.state.empty() && static_cast<unsigned char>(p.state[0]) > 32) key += " " + p.state;
  return key + ", " + p.country;
}

namespace detail {

// Real places first, so that small maps (the sample) read like a real one.
// Two Cambridges and two Springfields: the same city in two places.
inline const Place kKnownPlaces[] = {
    {"Eindhoven", "", "NL"},       {"Amsterdam", "", "NL"},     {"Delft", "", "NL"},
    {"Leiden", "", "NL"},          {"Munich", "", "DE"},        {"Stuttgart", "", "DE"},
    {"Erlangen", "", "DE"},        {"Ludwigshafen", "", "DE"},  {"Paris", "", "FR"},
    {"Grenoble", "", "FR"},        {"Cambridge", "", "GB"},     {"Oxford", "", "GB"},
    {"Basel", "", "CH"},           {"Zurich", "", "CH"},        {"Stockholm", "", "SE"},
    {"Espoo", "", "FI"},           {"Leuven", "", "BE"},        {"Milano", "", "IT"},
    {"Tokyo", "", "JP"},           {"Osaka", "", "JP"},         {"Kawasaki", "", "JP"},
    {"Seoul", "", "KR"},           {"Suwon", "", "KR"},         {"Shenzhen", "", "CN"},
    {"Beijing", "", "CN"},         {"Hsinchu", "", "TW"},       {"San Jose", "CA", "US"},
    {"Palo Alto", "CA", "US"},     {"Mountain View", "CA", "US"}, {"San Diego", "CA", "US"},
    {"Cambridge", "MA", "US"},     {"Boston", "MA", "US"},      {"Armonk", "NY", "US"},
    {"Rochester", "NY", "US"},     {"Austin", "TX", "US"},      {"Seattle", "WA", "US"},
    {"Springfield", "IL", "US"},   {"Springfield", "", "US"},   {"Toronto", "ON", "CA"},
    {"Ottawa", "ON", "CA"},        {"Sydney", "NSW", "AU"},     {"Haifa", "", "IL"},
    {"Bangalore", "", "IN"},       {"Singapore", "", "SG"},     {"Wien", "", "AT"},
    {"Copenhagen", "", "DK"},      {"Oslo", "", "NO"},          {"Madrid", "", "ES"},
};

inline const char* const kSyllables[] = {"ber", "lin", "dor", "ham", "burg", "wald", "ton",
                                         "ville", "ford", "mar", "sen", "kir", "ach", "stein",
                                         "holm", "vik", "ost", "bad", "rhe", "lan"};
inline const char* const kCountries[] = {"DE", "US", "JP", "FR", "GB", "NL", "CH", "SE",
                                         "KR", "CN", "IT", "CA", "FI", "BE", "AT"};
inline const char* const kStates[] = {"CA", "NY", "TX", "MA", "WA", "IL", "NJ", "MI"};
inline const char* const kSurnames[] = {"Jansen", "Mueller", "Smith", "Tanaka", "Kim",
                                        "Dubois", "Rossi",   "Nilsson", "Chen", "Garcia"};

// A made-up place whose key no earlier place has: a city of two or more
// syllables (one more after every clash), a country, a state in the US.
inline Place syntheticPlace(Random& random, std::set<std::string>& keys) {
  Place p;
  p.country = kCountries[random.below(std::size(kCountries))];
  if (p.country == "US") p.state = kStates[random.below(std::size(kStates))];
  const std::size_t syllables = 2 + random.below(2);
  for (std::size_t s = 0; s < syllables; ++s) p.city += kSyllables[random.below(std::size(kSyllables))];
  while (!keys.insert(placeKey(p)).second) p.city += kSyllables[random.below(std::size(kSyllables))];
  p.city[0] = static_cast<char>(p.city[0] - 'a' + 'A');
  return p;
}

inline std::vector<Place> makePlaces(const MapOptions& o, Random& random) {
  std::vector<Place> places;
  std::set<std::string> keys;  // lower case, as the syllables are
  for (std::size_t i = 0; i < o.places; ++i) {
    if (i < std::size(kKnownPlaces)) {
      places.push_back(kKnownPlaces[i]);
      std::string key = placeKey(kKnownPlaces[i]);
      key[0] = static_cast<char>(key[0] - 'A' + 'a');
      keys.insert(key);
    } else {
      places.push_back(syntheticPlace(random, keys));
    }
  }
  return places;
}

// The documents' places, document by document: Zipf-like over ranks that
// are dealt to places at random (so frequency does not follow the order of
// words.dbf); a further address of a document stays in one of the
// document's earlier places with probability 0.3.
inline std::vector<std::vector<std::size_t>> drawPlaces(const MapOptions& o, Random& random) {
  std::vector<double> cumulative(o.places);
  double total = 0;
  for (std::size_t k = 0; k < o.places; ++k) cumulative[k] = total += 1.0 / (k + 1.0);
  std::vector<std::size_t> placeOfRank(o.places);
  for (std::size_t k = 0; k < o.places; ++k) placeOfRank[k] = k;
  for (std::size_t k = o.places; k > 1; --k) std::swap(placeOfRank[k - 1], placeOfRank[random.below(k)]);

  const double addressWeights[kMostAddressesPerDocument] = {0.20, 0.20, 0.20, 0.15, 0.13, 0.12};
  std::vector<std::vector<std::size_t>> documents(o.documents);
  for (auto& document : documents) {
    double u = random.unit();
    std::size_t count = 1;
    for (double weight : addressWeights) {
      if (u < weight || count == kMostAddressesPerDocument) break;
      u -= weight;
      ++count;
    }
    for (std::size_t a = 0; a < count; ++a) {
      if (a > 0 && random.unit() < 0.3) {
        document.push_back(document[random.below(a)]);
        continue;
      }
      const double x = random.unit() * total;
      const std::size_t rank = static_cast<std::size_t>(
          std::lower_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin());
      document.push_back(placeOfRank[std::min(rank, o.places - 1)]);
    }
  }
  return documents;
}

// Every place occurs at least once: a place never drawn takes over an
// address of a place that occurs more often, or, when there is none, a
// new address of a document that has room for one.
inline void coverEveryPlace(std::vector<std::vector<std::size_t>>& documents, std::size_t places,
                            Random& random) {
  std::vector<std::size_t> uses(places, 0);
  for (const auto& document : documents)
    for (std::size_t p : document) ++uses[p];
  auto takeOver = [&](std::size_t& slot, std::size_t p) {
    if (uses[slot] < 2) return false;
    --uses[slot];
    slot = p;
    ++uses[p];
    return true;
  };
  for (std::size_t p = 0; p < places; ++p) {
    if (uses[p] > 0) continue;
    // A few random tries find a victim quickly while there are many; the
    // scan from a random document finds the last ones.
    bool placed = false;
    for (int attempt = 0; attempt < 64 && !placed; ++attempt) {
      auto& document = documents[random.below(documents.size())];
      placed = takeOver(document[random.below(document.size())], p);
    }
    const std::size_t start = random.below(documents.size());
    for (std::size_t i = 0; i < documents.size() && !placed; ++i)
      for (std::size_t& slot : documents[(start + i) % documents.size()])
        if ((placed = takeOver(slot, p))) break;
    for (std::size_t i = 0; i < documents.size() && !placed; ++i) {
      auto& document = documents[(start + i) % documents.size()];
      if (document.size() >= kMostAddressesPerDocument) continue;
      document.push_back(p);
      ++uses[p];
      placed = true;
    }
  }
}

inline std::string documentNumber(std::size_t d) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "P%07zu", d);
  return buffer;
}

// The bytes of vsave.mem: one 32-byte header per variable (name, type
// letter with its high bit, length at 16..17), the data, then 0x1A.
inline std::string memFileBytes(const std::string& table) {
  std::string bytes;
  auto header = [&](const std::string& name, char type, int length, int high) {
    std::string h(32, '\0');
    for (std::size_t i = 0; i < name.size() && i < 10; ++i) h[i] = name[i];
    h[11] = static_cast<char>(static_cast<unsigned char>(type) | 0x80);
    h[16] = static_cast<char>(length & 0xFF);
    h[17] = static_cast<char>(high);
    bytes += h;
  };
  header("V4", 'C', static_cast<int>(table.size()) + 1, 0);
  bytes += table;
  bytes += '\0';
  header("V7", 'N', 10, 0);  // the sibling's threshold, 1.0, little-endian
  bytes += std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8);
  bytes += '\x1A';
  return bytes;
}

}  // namespace detail

// The whole map, in memory. The options must be valid.
inline Map generateMap(const MapOptions& o) {
  Random random(o.seed);
  Map map;
  map.places = detail::makePlaces(o, random);
  auto documents = detail::drawPlaces(o, random);
  detail::coverEveryPlace(documents, o.places, random);
  for (std::size_t d = 0; d < documents.size(); ++d)
    for (std::size_t p : documents[d]) map.addresses.push_back({d + 1, p, {}});

  auto& addresses = map.addresses;
  if (o.shuffle && addresses.size() > 1) {
    // Out of nr order, but the highest number stays in the last record.
    for (std::size_t k = addresses.size() - 1; k > 1; --k)
      std::swap(addresses[k - 1], addresses[random.below(k)]);
    auto highest = std::max_element(addresses.begin(), addresses.end(),
                                    [](const Address& a, const Address& b) { return a.document < b.document; });
    std::swap(*highest, addresses.back());
  }
  for (auto& a : addresses) a.surname = detail::kSurnames[random.below(std::size(detail::kSurnames))];
  return map;
}

// Writes the map's files into the current directory. False, with `error`
// set, when a file could not be made (the tables' alert has been shown).
inline bool writeMap(const Map& map, const MapOptions& o, platform::Tables& t, std::string& error) {
  if (!t.create(o.table, {{"nr", "C", 8, 0}, {"name", "C", 30, 0}, {"city", "C", 30, 0},
                          {"state", "C", 4, 0}, {"country", "C", 3, 0}})) {
    error = "cannot make " + o.table + ".dbf";
    return false;
  }
  t.use(o.table);
  const int nr = t.fieldPosition("nr"), name = t.fieldPosition("name"),
            city = t.fieldPosition("city"), state = t.fieldPosition("state"),
            country = t.fieldPosition("country");
  for (const auto& a : map.addresses) {
    const Place& p = map.places[a.place];
    t.appendBlank();
    t.replace(nr, platform::Value::character(detail::documentNumber(a.document)));
    t.replace(name, platform::Value::character(a.surname));
    t.replace(city, platform::Value::character(p.city));
    t.replace(state, platform::Value::character(p.state));
    t.replace(country, platform::Value::character(p.country));
  }
  t.close();

  // varname holds "v" and the place number: exactly one character more
  // than the digits of the place count.
  const int digits = static_cast<int>(std::to_string(map.places.size()).size());
  if (!t.create("words", {{"word", "C", 50, 0}, {"varname", "C", digits + 1, 0}})) {
    error = "cannot make words.dbf";
    return false;
  }
  t.use("words");
  const int word = t.fieldPosition("word");
  for (const auto& p : map.places) {
    t.appendBlank();
    t.replace(word, platform::Value::character(placeKey(p)));
  }
  t.close();

  if (!o.memFile) return true;
  const std::string bytes = detail::memFileBytes(o.table);
  platform::File f = platform::File::open("vsave.mem", platform::File::Mode::Create);
  if (!f.isOpen() || !f.write(bytes.data(), bytes.size())) {
    error = "cannot write vsave.mem";
    return false;
  }
  return true;
}

}  // namespace mapgen
