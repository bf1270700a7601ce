// The whole run on a damaged map. The fuzzer's bytes make a map directory
// (a fresh one per input): an address table, words.dbf and vsave.mem, each
// with any bytes at all; then the procedure runs through runModule on the
// in-memory screen, the console answering the cosine question and the
// zero-column stop, every alert answered by the input's own script. The run
// must end cleanly: returned (status 0) or Abort (2); never a crash, a
// sanitizer report, a hang or the end of the scripted keys (3); and every
// table file that it made must still be a table.
//
// Input layout (missing bytes read as an empty piece):
//
//   offset  width  meaning
//   0       1      flags: 1 the address table is ass.dbf (else inv.dbf),
//                  2 vsave.mem is written, 4 the answer is "y" (else "n"),
//                  8 one file operation of the run fails (EIO, or ENOSPC
//                  when 16);
//                  bits 5 to 7, a number k: what stands at a name instead
//                  of the file (see Taken)
//   1       2      when flag 8: which operation fails, 1 + (u16 % 1024)
//   .       2+n    the address table: u16 length n (little-endian), n bytes
//   .       2+n    words.dbf, likewise
//   .       2+n    vsave.mem, likewise
//   .       rest   the alert script: one byte per alert, below 16 Abort,
//                  else Ignore; Ignore once the script runs out
//
// tools/pack_run_input.py packs a map directory into this layout; with
// RUN_FUZZ_SHOW set in the environment every alert of a run is written to
// stderr.
//
// The work is bounded before the run: inputs whose occurrence table would
// pass kMaxCells cells, that have more than kMaxPlaces places, or whose
// address table counts more than kMaxAddresses records, are skipped, so one
// input runs in well under a second, even one whose table is 4 GiB long.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "netbuild/netbuild.h"
#include "netbuild/values.h"
#include "platform/alert.h"
#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "platform/keys.h"
#include "platform/memory_screen.h"
#include "platform/process.h"
#include "platform/runtime.h"
#include "platform/table.h"
#include "tests/unit/fault_support.h"

namespace {

using namespace platform;

constexpr double kMaxDocuments = 2000;
constexpr double kMaxPlaces = 120;
constexpr double kMaxCells = 40000;  // documents x places
constexpr long kMaxAlerts = 20000;   // then every alert aborts
constexpr long kFailingOperations = 1024;
constexpr double kMaxAddresses = 65536;
constexpr std::int64_t kHugeFile = std::int64_t{4} << 30;  // sparse: costs no disk

// What bits 5 to 7 of the flags put in place of a file (0: nothing). The
// output of kLinkedOutput and kOutputDirectory is the one that the input's
// length picks from kOutputs; its link points into a folder of its own,
// at a file there when the length is even, at no file when it is odd.
enum Taken {
  kMemoryFifo = 1,       // vsave.mem a FIFO
  kMemoryHuge,           // vsave.mem the piece's bytes, then a sparse tail to 4 GiB
  kMemoryDirectory,      // vsave.mem a directory
  kAddressFifo,          // the address table a FIFO
  kAddressHuge,          // the address table the piece's bytes, then a sparse tail to 4 GiB
  kLinkedOutput,         // an output name a symlink to a file in another folder
  kOutputDirectory,      // an output name a directory
};
constexpr const char* kOutputs[] = {"temp.dbf",   "matrix.dbf",  "matrix2.dbf", "coocc.dbf",
                                    "cosine.dbf", "words.idx",   "nr.idx",      "matrix2.txt",
                                    "matrix.txt", "coocc.dat",   "cosine.dat"};
constexpr const char* kElsewhere = "elsewhere";  // the other folder, inside the scratch one
constexpr const char* kTarget = "elsewhere/target";
constexpr std::string_view kTargetBytes = "not the run's";

struct Input {
  std::string_view bytes;
  std::size_t at = 0;

  std::uint8_t byte() { return at < bytes.size() ? static_cast<std::uint8_t>(bytes[at++]) : 0; }
  std::uint16_t u16() {
    std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | byte() << 8);
  }
  std::string_view piece() {
    std::size_t n = u16();
    n = std::min(n, bytes.size() - std::min(at, bytes.size()));
    std::string_view out = bytes.substr(std::min(at, bytes.size()), n);
    at += n;
    return out;
  }
  std::string_view rest() { return bytes.substr(std::min(at, bytes.size())); }
};

struct Ended {
  int status;
};

// Answers every alert from the script; the script's end means Ignore.
class ScriptedAlert : public AlertHandler {
 public:
  explicit ScriptedAlert(std::string_view script)
      : script_(script), show_(std::getenv("RUN_FUZZ_SHOW") != nullptr) {}
  AlertChoice ask(const RuntimeError& error) override {
    if (show_) std::fprintf(stderr, "alert %d: %s\n", error.code, error.description.c_str());
    if (++asked_ > kMaxAlerts) return AlertChoice::Abort;
    if (next_ >= script_.size()) return AlertChoice::Ignore;
    return static_cast<std::uint8_t>(script_[next_++]) < 16 ? AlertChoice::Abort
                                                            : AlertChoice::Ignore;
  }

 private:
  std::string_view script_;
  bool show_;  // RUN_FUZZ_SHOW set: every alert is written to stderr
  std::size_t next_ = 0;
  long asked_ = 0;
};

class IgnoreAll : public AlertHandler {
 public:
  AlertChoice ask(const RuntimeError&) override { return AlertChoice::Ignore; }
};

// A fresh directory that is the current one while it lives.
class ScratchDir {
 public:
  ScratchDir() : previous_(std::filesystem::current_path()) {
    // TMPDIR may name a memory file system, which makes the runs faster.
    std::string pattern = (std::filesystem::temp_directory_path() / "trellmap-run-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

void put(const char* name, std::string_view bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Puts what `taken` names in place of a file of the map folder.
void take(int taken, const char* addressTable, std::string_view memory, std::size_t inputSize) {
  const char* output = kOutputs[inputSize % std::size(kOutputs)];
  auto replaceBy = [](const char* name, auto&& make) {
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
    make(name);
  };
  switch (taken) {
    case kMemoryFifo: replaceBy("vsave.mem", [](const char* n) { ::mkfifo(n, 0644); }); break;
    case kMemoryHuge:
      put("vsave.mem", memory);
      if (::truncate("vsave.mem", kHugeFile) != 0) std::abort();
      break;
    case kMemoryDirectory:
      replaceBy("vsave.mem", [](const char* n) { std::filesystem::create_directory(n); });
      break;
    case kAddressFifo: replaceBy(addressTable, [](const char* n) { ::mkfifo(n, 0644); }); break;
    case kAddressHuge:
      if (::truncate(addressTable, kHugeFile) != 0) std::abort();
      break;
    case kLinkedOutput:
      std::filesystem::create_directory(kElsewhere);
      if (inputSize % 2 == 0) put(kTarget, kTargetBytes);
      std::filesystem::create_symlink(std::filesystem::absolute(kTarget), output);
      break;
    case kOutputDirectory: std::filesystem::create_directory(output); break;
    default: break;
  }
}

// Whether the file that an output's link pointed at is as it was: its bytes
// kept, or still missing when the link dangled.
bool targetUntouched(std::size_t inputSize) {
  std::ifstream in(kTarget, std::ios::binary);
  if (inputSize % 2 != 0) return !in;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return bytes == kTargetBytes;
}

// The number of documents the run would take from an address table: the
// number after the first character of the last record's `nr`.
double documentsIn(Tables& tables, const char* name) {
  tables.use(name);
  if (!tables.used()) return 0;
  if (tables.recCount() > kMaxAddresses) return kMaxDocuments + 1;
  tables.goBottom();
  const int nr = tables.fieldPosition("nr");
  std::string text = nr ? platform::trim(netbuild::textOf(tables.get(nr))) : std::string();
  tables.close();
  return text.size() > 1 ? platform::val(std::string_view(text).substr(1)).value : 0;
}

// Whether every table file that the run made (all but the map's own) is
// still a table: its header whole, its terminator in place, and no more
// records counted than the file holds; after Abort too.
bool tablesAreSound() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".dbf" || name == "inv.dbf" || name == "ass.dbf" ||
        name == "words.dbf" || entry.is_symlink() || !entry.is_regular_file())
      continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string header(32, '\0');
    if (!in.read(header.data(), 32)) return false;
    auto number = [&](std::size_t at, int width) {
      std::uint64_t v = 0;
      for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(header[at + i]);
      return v;
    };
    const std::uint64_t size = std::filesystem::file_size(entry.path());
    const std::uint64_t count = number(4, 4), length = number(8, 2), record = number(10, 2);
    char terminator = 0;
    if (length < 33 || record < 1 || length > size || count > (size - length) / record ||
        !in.seekg(static_cast<std::streamoff>(length - 1)) || !in.get(terminator) ||
        terminator != 0x0D) {
      std::fprintf(stderr, "run_fuzz: %s is no sound table\n", name.c_str());
      return false;
    }
  }
  return true;
}

// Whether the run on this map stays within the bounds of one input.
bool smallEnough() {
  IgnoreAll ignore;
  ErrorAlert alert;
  alert.setHandler(&ignore);
  Tables tables(alert);
  tables.use("words");
  const double places = tables.recCount();
  tables.close();
  if (places > kMaxPlaces) return false;
  for (const char* table : {"inv", "ass"}) {
    const double documents = documentsIn(tables, table);
    if (!(documents <= kMaxDocuments) || documents * places > kMaxCells) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{std::string_view(reinterpret_cast<const char*>(data), size)};
  const std::uint8_t flags = in.byte();
  const long failingOperation = (flags & 8) ? 1 + in.u16() % kFailingOperations : 0;
  const std::string_view addresses = in.piece();
  const std::string_view words = in.piece();
  const std::string_view memory = in.piece();

  const int taken = flags >> 5;

  ScratchDir scratch;
  const char* addressTable = (flags & 1) ? "ass.dbf" : "inv.dbf";
  put(addressTable, addresses);
  put("words.dbf", words);
  if (flags & 2) put("vsave.mem", memory);
  take(taken, addressTable, memory, size);
  if (!smallEnough()) return 0;

  MemoryScreen screen;
  screen.pushKey((flags & 4) ? 'y' : 'n');
  // The zero-column stop waits for a key; a few spare ones cover F1-like
  // keys that the wait passes over.
  for (int k = 0; k < 4; ++k) screen.pushKey('x');
  ScriptedAlert alerts(in.rest());
  if (failingOperation) testsupport::faults().failAt(failingOperation, (flags & 16) ? ENOSPC : EIO);
  setExitHook([](int status) { throw Ended{status}; });
  int status = -1;
  try {
    status = runModule(netbuild::module(), screen, &alerts, Options{}, 4242);
  } catch (const Ended& end) {
    status = end.status;
  }
  setExitHook(nullptr);
  testsupport::faults().reset();
  // 0: the run returned; 2: Abort in the alert. Anything else (3: the
  // scripted keys ran out) is a fault of the run.
  if (status != 0 && status != 2) {
    std::fprintf(stderr, "run_fuzz: the run ended with status %d\n", status);
    std::abort();
  }
  if (!tablesAreSound()) std::abort();
  if (taken == kLinkedOutput && !targetUntouched(size)) {
    std::fprintf(stderr, "run_fuzz: the run wrote through the link at %s\n",
                 kOutputs[size % std::size(kOutputs)]);
    std::abort();
  }
  return 0;
}
