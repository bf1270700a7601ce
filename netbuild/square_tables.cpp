// The square tables and the statistics copy: coocc.dbf (N(6,0) cells) and
// cosine.dbf (N(10,6) cells), each with the occurrence table's column names
// and N blank records, made through the structure table temp.dbf; then
// matrix2.dbf, a copy of the occurrence table with a blank statistics row
// appended. From here on quotients carry 6 decimals.
#include <cstdint>

#include "netbuild/netbuild.h"
#include "netbuild/values.h"
#include "platform/io/deletion.h"
#include "platform/io/made_ahead.h"

namespace netbuild {

using platform::Number;
using platform::Value;

namespace {

void setEveryRecord(platform::Tables& t, const char* field, double value) {
  t.eval([&t, field, value] { t.replace(field, Value::numeric(Number{value, 0, 0})); });
}

// One blank record per field: row i of the square table belongs to place i.
// The rows after the first are appended as copies of it, in large writes.
void giveBlankRows(platform::Tables& t, const char* table) {
  t.use(table);
  const int rows = t.fieldCount();
  if (rows >= 1 && t.appendBlank()) t.appendFilled(static_cast<std::uint32_t>(rows - 1));
  t.goTop();
}

}  // namespace

void makeSquareTables(platform::Runtime& rt, RunState& state) {
  platform::Tables& t = rt.tables;
  t.select(1);
  t.use("matrix");
  platform::deleteFile("temp.dbf");
  t.copyStructure("temp");
  t.use("temp");
  setEveryRecord(t, "FIELD_LEN", 6);
  platform::deleteFile("coocc.dbf");
  t.createFrom("coocc", "temp");
  t.use("temp");
  setEveryRecord(t, "FIELD_LEN", 10);
  setEveryRecord(t, "FIELD_DEC", 6);
  platform::deleteFile("cosine.dbf");
  t.createFrom("cosine", "temp");
  rt.decimals = 6;
  t.close();

  t.select(2);
  giveBlankRows(t, "coocc");
  t.select(3);
  giveBlankRows(t, "cosine");

  t.select(1);
  t.use("matrix");
  // While matrix.dbf holds the counts as the run wrote them, every cell is
  // already as the copy writes it: the copy need not read them.
  const bool copyOfKnown = state.known.matrix(t) != nullptr;
  t.copyTo("matrix2", copyOfKnown, state.matrixCopy.get());
  state.matrixCopy.reset();
  t.use("matrix2");
  state.vn = recordCount(t);
  t.appendBlank();  // the statistics row
  state.known.copyMade(copyOfKnown);
}

}  // namespace netbuild
