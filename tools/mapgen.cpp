// mapgen: makes a patent map as the sibling map program leaves it, for the
// sample map, the tests and the benchmarks: the address table (inv.dbf or
// ass.dbf), the place table words.dbf and the memory file vsave.mem.
//
//   mapgen DIR [--places N] [--documents D] [--seed S] [--table inv|ass]
//              [--shuffle] [--no-mem]
//
// The map is realistic in the ways that matter to trellmap: place
// frequencies follow a Zipf-like law, a document has 1 to 6 addresses (two
// of them may share a place), every place occurs at least once, `nr` reads
// like "P0000123", and the last record holds the highest document number.
// --shuffle stores the addresses out of `nr` order (still with the highest
// number last). The same arguments always make the same bytes (but for the
// dates in the table headers).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/alert.h"
#include "platform/files.h"
#include "platform/table.h"

namespace {

// A small deterministic generator, so that a seed makes the same map on
// every machine (the standard distributions are not portable).
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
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

// Real places first, so that small maps (the sample) read like a real one.
const Place kKnownPlaces[] = {
    {"Eindhoven", "", "NL"},      {"Amsterdam", "", "NL"},
    {"Delft", "", "NL"},          {"Leiden", "", "NL"},
    {"Munich", "", "DE"},         {"Stuttgart", "", "DE"},
    {"Erlangen", "", "DE"},       {"Ludwigshafen", "", "DE"},
    {"Paris", "", "FR"},          {"Grenoble", "", "FR"},
    {"Cambridge", "", "GB"},      {"Oxford", "", "GB"},
    {"Basel", "", "CH"},          {"Zurich", "", "CH"},
    {"Stockholm", "", "SE"},      {"Espoo", "", "FI"},
    {"Leuven", "", "BE"},         {"Milano", "", "IT"},
    {"Tokyo", "", "JP"},          {"Osaka", "", "JP"},
    {"Kawasaki", "", "JP"},       {"Seoul", "", "KR"},
    {"Suwon", "", "KR"},          {"Shenzhen", "", "CN"},
    {"Beijing", "", "CN"},        {"Hsinchu", "", "TW"},
    {"San Jose", "CA", "US"},     {"Palo Alto", "CA", "US"},
    {"Mountain View", "CA", "US"},{"San Diego", "CA", "US"},
    {"Cambridge", "MA", "US"},    {"Boston", "MA", "US"},
    {"Armonk", "NY", "US"},       {"Rochester", "NY", "US"},
    {"Austin", "TX", "US"},       {"Seattle", "WA", "US"},
    {"Springfield", "IL", "US"},  {"Springfield", "", "US"},
    {"Toronto", "ON", "CA"},      {"Ottawa", "ON", "CA"},
    {"Sydney", "NSW", "AU"},      {"Haifa", "", "IL"},
    {"Bangalore", "", "IN"},      {"Singapore", "", "SG"},
    {"Wien", "", "AT"},           {"Copenhagen", "", "DK"},
    {"Oslo", "", "NO"},           {"Madrid", "", "ES"},
};

const char* const kSyllables[] = {"ber", "lin", "dor", "ham", "burg", "wald", "ton",
                                  "ville", "ford", "mar", "sen", "kir", "ach",
                                  "stein", "holm", "vik", "ost", "bad", "rhe", "lan"};
const char* const kCountries[] = {"DE", "US", "JP", "FR", "GB", "NL", "CH", "SE",
                                  "KR", "CN", "IT", "CA", "FI", "BE", "AT"};
const char* const kStates[] = {"CA", "NY", "TX", "MA", "WA", "IL", "NJ", "MI"};

Place syntheticPlace(std::size_t index, Random& random) {
  Place p;
  std::size_t syllables = 2 + random.below(2);
  for (std::size_t s = 0; s < syllables; ++s) p.city += kSyllables[random.below(20)];
  p.city[0] = static_cast<char>(p.city[0] - 'a' + 'A');
  p.city += "-" + std::to_string(index);  // keeps every key unique
  p.country = kCountries[random.below(15)];
  if (p.country == "US") p.state = kStates[random.below(8)];
  return p;
}

// The place key of an address: city, the state when present, ", " country.
std::string placeKey(const Place& p) {
  std::string key = p.city;
  if (!p.state.empty() && static_cast<unsigned char>(p.state[0]) > 32) key += " " + p.state;
  return key + ", " + p.country;
}

class StderrAlert : public platform::AlertHandler {
 public:
  platform::AlertChoice ask(const platform::RuntimeError& e) override {
    std::fprintf(stderr, "mapgen: error %d: %s\n", e.code, e.description.c_str());
    return platform::AlertChoice::Abort;
  }
};

struct Options {
  std::string dir;
  std::size_t places = 40;
  std::size_t documents = 300;
  std::uint64_t seed = 1;
  std::string table = "inv";
  bool shuffle = false;
  bool memFile = true;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--places" && next(v)) o.places = std::strtoull(v.c_str(), nullptr, 10);
    else if (a == "--documents" && next(v)) o.documents = std::strtoull(v.c_str(), nullptr, 10);
    else if (a == "--seed" && next(v)) o.seed = std::strtoull(v.c_str(), nullptr, 10);
    else if (a == "--table" && next(v)) o.table = v;
    else if (a == "--shuffle") o.shuffle = true;
    else if (a == "--no-mem") o.memFile = false;
    else if (!a.empty() && a[0] != '-' && o.dir.empty()) o.dir = a;
    else return false;
  }
  return !o.dir.empty() && o.places >= 1 && o.documents >= 1 &&
         o.documents <= 9999999 && (o.table == "inv" || o.table == "ass");
}

struct Address {
  std::size_t document;  // 1..D
  std::size_t place;     // 0..N-1
};

// Zipf-like: the place of rank k is drawn with weight 1 / (k + 1).
std::vector<Address> makeAddresses(const Options& o, Random& random) {
  std::vector<double> cumulative(o.places);
  double total = 0;
  for (std::size_t k = 0; k < o.places; ++k) cumulative[k] = total += 1.0 / (k + 1.0);
  // Ranks are dealt to places at random, so frequency does not follow the
  // order of words.dbf.
  std::vector<std::size_t> placeOfRank(o.places);
  for (std::size_t k = 0; k < o.places; ++k) placeOfRank[k] = k;
  for (std::size_t k = o.places; k > 1; --k) std::swap(placeOfRank[k - 1], placeOfRank[random.below(k)]);

  const double addressWeights[] = {0.20, 0.20, 0.20, 0.15, 0.13, 0.12};  // 1..6
  std::vector<Address> addresses;
  for (std::size_t d = 1; d <= o.documents; ++d) {
    double u = random.unit();
    std::size_t count = 1;
    for (double w : addressWeights) {
      if (u < w) break;
      u -= w;
      ++count;
    }
    count = std::min<std::size_t>(count, 6);
    for (std::size_t a = 0; a < count; ++a) {
      double x = random.unit() * total;
      std::size_t lo = 0, hi = o.places - 1;
      while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (cumulative[mid] < x) lo = mid + 1;
        else hi = mid;
      }
      addresses.push_back({d, placeOfRank[lo]});
    }
  }
  // Every place occurs at least once: a place never drawn takes over an
  // address of a place that has more than one.
  std::vector<std::size_t> uses(o.places, 0);
  for (const auto& a : addresses) ++uses[a.place];
  for (std::size_t p = 0; p < o.places; ++p) {
    while (uses[p] == 0) {
      Address& victim = addresses[random.below(addresses.size())];
      if (uses[victim.place] < 2) continue;
      --uses[victim.place];
      victim.place = p;
      ++uses[p];
    }
  }
  return addresses;
}

std::string documentNumber(std::size_t d) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "P%07zu", d);
  return buffer;
}

void writeAddressTable(platform::Tables& t, const Options& o, const std::vector<Place>& places,
                       std::vector<Address> addresses, Random& random) {
  if (o.shuffle) {
    // Out of nr order, but the highest number stays in the last record.
    for (std::size_t k = addresses.size() - 1; k > 1; --k)
      std::swap(addresses[k - 1], addresses[random.below(k)]);
    std::size_t highest = 0;
    for (std::size_t k = 0; k < addresses.size(); ++k)
      if (addresses[k].document > addresses[highest].document) highest = k;
    std::swap(addresses[highest], addresses.back());
  }
  t.create(o.table, {{"nr", "C", 8, 0}, {"name", "C", 30, 0}, {"city", "C", 30, 0},
                     {"state", "C", 4, 0}, {"country", "C", 3, 0}});
  t.use(o.table);
  const int nr = t.fieldPosition("nr"), name = t.fieldPosition("name"),
            city = t.fieldPosition("city"), state = t.fieldPosition("state"),
            country = t.fieldPosition("country");
  const char* const surnames[] = {"Jansen", "Mueller", "Smith", "Tanaka", "Kim", "Dubois",
                                  "Rossi", "Nilsson", "Chen", "Garcia"};
  for (const auto& a : addresses) {
    const Place& p = places[a.place];
    t.appendBlank();
    t.replace(nr, platform::Value::character(documentNumber(a.document)));
    t.replace(name, platform::Value::character(surnames[random.below(10)]));
    t.replace(city, platform::Value::character(p.city));
    t.replace(state, platform::Value::character(p.state));
    t.replace(country, platform::Value::character(p.country));
  }
  t.close();
}

void writePlaceTable(platform::Tables& t, const std::vector<Place>& places) {
  // varname holds "v" and the place number: one character more than the
  // digits of the place count.
  int digits = static_cast<int>(std::to_string(places.size()).size());
  t.create("words", {{"word", "C", 50, 0}, {"varname", "C", digits + 1, 0}});
  t.use("words");
  const int word = t.fieldPosition("word");
  for (const auto& p : places) {
    t.appendBlank();
    t.replace(word, platform::Value::character(placeKey(p)));
  }
  t.close();
}

// vsave.mem in the record form: a 32-byte header per variable (name, type
// letter with its high bit, length at 16..17), the data, then 0x1A.
void writeMemFile(const std::string& table) {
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
  double threshold = 1;
  header("V7", 'N', 10, 0);
  bytes.append(reinterpret_cast<const char*>(&threshold), 8);  // little-endian host
  bytes += '\x1A';
  platform::File f = platform::File::open("vsave.mem", platform::File::Mode::Create);
  if (!f.isOpen() || !f.write(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "mapgen: cannot write vsave.mem\n");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: mapgen DIR [--places N] [--documents D] [--seed S] "
                 "[--table inv|ass] [--shuffle] [--no-mem]\n");
    return 2;
  }
  std::string mkdir = "mkdir -p '" + o.dir + "'";
  if (std::system(mkdir.c_str()) != 0 || chdir(o.dir.c_str()) != 0) {
    std::fprintf(stderr, "mapgen: cannot use directory %s\n", o.dir.c_str());
    return 1;
  }
  Random random(o.seed);
  std::vector<Place> places;
  for (std::size_t i = 0; i < o.places; ++i)
    places.push_back(i < std::size(kKnownPlaces) ? kKnownPlaces[i] : syntheticPlace(i, random));

  StderrAlert alertHandler;
  platform::ErrorAlert alert;
  alert.setHandler(&alertHandler);
  platform::Tables tables(alert);
  writeAddressTable(tables, o, places, makeAddresses(o, random), random);
  writePlaceTable(tables, places);
  if (o.memFile) writeMemFile(o.table);
  return 0;
}
