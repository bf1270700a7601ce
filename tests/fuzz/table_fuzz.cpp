// Opens any bytes as a table and works with it the way the run does:
// reads every field of every record, moves around, appends, writes fields,
// copies the table and its structure, makes a table from the structure,
// closes and opens it again, some inputs with a write that fails. Every
// error is answered with Ignore. Nothing may crash, hang or read out of
// bounds.
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/alert.h"
#include "platform/io/deletion.h"
#include "platform/io/file.h"
#include "platform/io/written_marks.h"
#include "platform/table.h"
#include "tests/unit/fault_support.h"

namespace {

using namespace platform;

struct IgnoreEverything : AlertHandler {
  AlertChoice ask(const RuntimeError&) override { return AlertChoice::Ignore; }
};

struct ProcessEnded {};

// A directory of this process's own, removed at its exit.
struct ScratchDir {
  ScratchDir() {
    char pattern[] = "/tmp/trellmap-table-fuzz-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~ScratchDir() {
    deleteFile(path + "/*");
    rmdir(path.c_str());
  }
  std::string path;
};

const std::string& scratch() {
  static const ScratchDir dir;
  return dir.path;
}

// Reads every field of every record, by position and by name, within a
// bound on the work for tables with many records.
void readAll(Tables& tables) {
  long budget = 20000;
  for (tables.goTop(); !tables.eof() && budget > 0; tables.skip()) {
    for (int f = 1; f <= tables.fieldCount() && budget > 0; ++f, --budget) {
      tables.get(f);
      tables.getNumber(f);
      tables.rawField(f);
      tables.get(tables.fieldName(f));
    }
    --budget;
  }
}

void workOn(Tables& tables, const std::string& name) {
  tables.use(name);
  if (!tables.used()) return;
  readAll(tables);
  tables.goBottom();
  tables.go(tables.recCount() / 2.0);
  tables.skip();
  tables.go(0);
  tables.go(4e9);
  tables.skip();
  tables.replaceNumber(1, 1);  // at the end position: refused

  tables.go(1);
  if (tables.appendBlank()) {
    for (int f = 1; f <= tables.fieldCount(); ++f) {
      tables.replaceNumber(f, 123);
      tables.replace(f, Value::character("fuzz"));
      tables.replace(f, Value::numeric({-2.5, 1, 0}));
    }
  }
  tables.go(1);
  if (tables.fieldCount() > 0) tables.replace(tables.fieldName(1), Value::character("x"));
  tables.eval([&] { tables.getNumber(1); }, [&] { return tables.recno() % 2 == 1; });

  tables.copyStructure(scratch() + "/structure");
  tables.copyTo(scratch() + "/copy");
  tables.close();

  tables.select(2);
  tables.use(scratch() + "/copy");
  readAll(tables);
  // An index on the first field's text, then its order and a seek.
  tables.createIndex(scratch() + "/copy", "k", [&] {
    return Value::character(std::string(tables.rawField(1)));
  });
  readAll(tables);
  tables.seek("a");
  tables.skip();
  tables.createFrom(scratch() + "/made", scratch() + "/structure");
  tables.appendBlank();
  readAll(tables);
  tables.closeAll();
  tables.select(1);

  tables.use(name);  // what the close wrote must open again
  readAll(tables);
  tables.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string name = scratch() + "/input.dbf";
  {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // One input in three also meets a failing operation somewhere along the
  // way: a write, a read or any other.
  if (size % 3 == 0) testsupport::faults().failAt(1 + static_cast<long>(size % 17), size % 2 ? EIO : ENOSPC);
  IgnoreEverything handler;
  ErrorAlert alert;
  alert.setHandler(&handler);
  setExitHook([](int) { throw ProcessEnded{}; });
  try {
    Tables tables(alert);
    workOn(tables, name);
  } catch (const ProcessEnded&) {
  }
  setExitHook(nullptr);
  testsupport::faults().reset();
  deleteFile(scratch() + "/*");
  return 0;
}
