// The end of a normal run: the scratch files are deleted, coocc.dat and (when
// the cosine was asked for) cosine.dat are written through the printer file
// channel, and the closing report shows the two cosine means and the Pearson
// interval.
//
// A one-mode network file: 2N + 2 lines, each written as CR LF and then its
// text, so the file begins with CR LF and its last line has no line ending.
//   *Vertices N
//   i "place key" 0.0 0.0 0.0  x_fact ln(T) y_fact ln(T)   i = 1..N
//   *Matrix                                                (trailing blank)
//   v(i,1) v(i,2) ... v(i,N)                               i = 1..N, every
//                                                          value and a blank
// The place key is the place's word without trailing blanks, byte for byte
// (no escaping). T is the place's total count in matrix.dbf and ln(T) is
// written with 6 decimals. v(i,j) is field j of record i of the square
// table, in the text of the field's own width and decimals without blanks;
// a blank field reads 0.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "netbuild/netbuild.h"
#include "netbuild/parallel.h"
#include "netbuild/values.h"
#include "platform/cell_text.h"
#include "platform/io/deletion.h"

namespace netbuild {

using platform::Number;

namespace {

// Every place's total count, the sum of its column of matrix.dbf: the
// vertex size of both files. All columns are summed in one pass, made when
// the first vertex needs its size, or taken from the counts that the run
// wrote while matrix.dbf still holds them.
class PlaceTotals {
 public:
  explicit PlaceTotals(const KnownCounts& known) : known_(known) {}

  // The total of the column of matrix.dbf (work area 2) that `h` names.
  Number of(platform::Tables& t, const std::string& h) {
    if (!summed_) sum(t);
    if (!t.used()) {
      t.goTop();  // the alert for an area without a table, as for each place
      return Number{};
    }
    const int column = t.fieldPosition(h);
    if (column == 0) {
      if (records_ > 0) t.get(h);  // the alert for a field that matrix.dbf lacks
      return Number{};
    }
    return Number{totals_[column], 0, 0};
  }

 private:
  void sum(platform::Tables& t) {
    summed_ = true;
    t.use("matrix");
    if (!t.used()) return;
    const int fields = t.fieldCount();
    records_ = t.recCount();
    if (const Occurrences* counts = known_.matrix(t)) {
      totals_ = counts->documentSums;
      t.go(static_cast<double>(records_) + 1);  // where the pass leaves it
      return;
    }
    totals_.assign(fields + 1, 0.0);
    // Whole counts: the sum is exact in any order.
    for (t.goTop(); !t.eof(); t.skip())
      for (int p = 1; p <= fields; ++p) totals_[p] += t.getNumber(p);
  }

  const KnownCounts& known_;
  bool summed_ = false;
  std::uint32_t records_ = 0;
  std::vector<double> totals_;  // by field position
};

// The vertex lines, the same in both files: vertex i is place i of
// words.dbf, sized by the total of the column that its varname names.
void writeVertices(platform::Runtime& rt, PlaceTotals& totals) {
  platform::Tables& t = rt.tables;
  t.use("words");
  while (!t.eof()) {
    const std::string vword = platform::trim(textOf(t.get("word")));
    const Number vrecno{static_cast<double>(t.recno()), 0, 0};
    const std::string vword1 = textOf(t.get("varname"));
    t.select(2);
    const Number vsum = platform::naturalLog(totals.of(t, platform::alltrim(vword1)), rt.decimals);
    const std::string size = numberText(vsum);
    rt.channels.line(numberText(vrecno) + " \"" + vword + "\" " + "0.0 0.0 0.0 " + " x_fact " +
                     size + " y_fact " + size);
    t.select(1);
    t.skip();
  }
}

// The text of a numeric field's stored bytes as reading its value and
// writing it with the field's own width and decimals gives, leading and
// trailing blanks removed. Stored text that is already what writing its
// value gives is taken as it stands. Reads kCellTextSlack bytes past the
// field (cell_text.h).
void appendNumericText(const char* stored, int width, int decimals, std::string& line) {
  const std::string_view text(stored, static_cast<std::size_t>(width));
  if (platform::isCanonicalNumberField(stored, width, decimals)) {
    line.append(text.substr(text.find_first_not_of(' ')));
    return;
  }
  line += platform::alltrim(
      platform::str(Number{platform::parseFieldNumber(stored, width), decimals, width}));
}

// The text of field `position` of the current record with the field's own
// width and decimals, leading and trailing blanks removed.
void appendValueText(platform::Tables& t, int position, std::string& line) {
  const platform::FieldInfo* f = t.field(position);
  if (f && f->type == 'N') {
    appendNumericText(t.rawField(position).data(), f->width, f->decimals, line);
    return;
  }
  line += platform::alltrim(platform::str(numberOf(t.get(position))));
}

// Where a cell of the matrix section stands in a record.
struct CellField {
  int offset, width, decimals;
};

// The fields of the cells, when every one is numeric; else empty.
std::vector<CellField> numericCells(platform::Tables& t, const std::vector<int>& cells) {
  std::vector<CellField> fields;
  for (int cell : cells) {
    const platform::FieldInfo* f = t.field(cell);
    if (!f || f->type != 'N') return {};
    fields.push_back({f->offset, f->width, f->decimals});
  }
  return fields;
}

// Rows of the table's records read at a time for the lines made on several
// threads: a few MiB of record bytes.
constexpr std::size_t kBatchBytes = std::size_t{4} << 20;
// Cells that one thread takes at least.
constexpr std::size_t kCellsPerThread = 50000;

// The matrix lines of a square table whose cells are all numeric, made
// from copies of its records on several threads: a cell's text depends on
// its stored bytes alone. The table is only read here (reading it shows
// nothing and changes nothing), so reading a batch of records ahead of
// their lines leaves every line, write and alert where the record-by-record
// walk puts it.
void writeNumericRows(platform::Runtime& rt, const std::vector<CellField>& fields) {
  platform::Tables& t = rt.tables;
  std::string records;
  std::vector<std::string> lines;
  const std::size_t batchBytes = batchOf(kBatchBytes);
  const std::size_t grain = std::max<std::size_t>(1, kCellsPerThread / fields.size());
  while (!t.eof()) {
    records.clear();
    std::size_t rows = 0;
    for (; !t.eof() && records.size() < batchBytes; ++rows, t.skip()) records += t.recordBytes();
    const std::size_t recordLength = records.size() / rows;
    records.append(platform::kCellTextSlack, ' ');
    // The lines keep their room from batch to batch.
    lines.resize(rows);
    for (std::string& line : lines) line.clear();
    inParallel(rows, grain, [&](std::size_t first, std::size_t last) {
      for (std::size_t row = first; row < last; ++row) {
        const char* record = records.data() + row * recordLength;
        std::string& line = lines[row];
        line.reserve(fields.size() * 4);
        for (const CellField& f : fields) {
          appendNumericText(record + f.offset, f.width, f.decimals, line);
          line += ' ';
        }
      }
    });
    for (std::size_t row = 0; row < rows; ++row) rt.channels.line(lines[row]);
  }
}

// The matrix section: row i is record i of the square table in work area 1,
// its values in field order, each followed by one blank.
void writeMatrix(platform::Runtime& rt) {
  platform::Tables& t = rt.tables;
  rt.channels.line("*Matrix ");
  // Field c1 is read by its name, which finds the first field of that name.
  std::vector<int> cells;
  for (int c1 = 1; c1 <= t.fieldCount(); ++c1) cells.push_back(t.fieldPosition(t.fieldName(c1)));
  const std::vector<CellField> fields = numericCells(t, cells);
  if (!cells.empty() && fields.size() == cells.size()) return writeNumericRows(rt, fields);
  std::string vline;
  while (!t.eof()) {
    vline.clear();
    for (int cell : cells) {
      appendValueText(t, cell, vline);
      vline += ' ';
    }
    rt.channels.line(vline);
    t.skip();
  }
}

// One network file: the square table `table` written to `file`, which the
// printer file channel receives. The channel is switched on while its file
// is still the earlier one (the default spool file, or coocc.dat) and is
// left off, the file still open on it.
void writeNetworkFile(platform::Runtime& rt, const char* table, const char* file,
                      PlaceTotals& totals) {
  platform::Tables& t = rt.tables;
  t.select(1);
  t.use(table);
  platform::deleteFile(file);
  rt.channels.setPrinterOn(true);
  rt.channels.setPrinter(file);
  rt.channels.line("*Vertices " + numberText(recordCount(t)));
  writeVertices(rt, totals);
  t.use(table);
  t.goTop();
  writeMatrix(rt);
  rt.channels.setPrinterOn(false);
}

void showReport(platform::Runtime& rt, const RunState& state) {
  auto figure = [](Number n) { return platform::ltrim(platform::str(n, 6, 3)); };
  platform::Console& con = rt.console;
  con.clear();
  con.writeAt(10, 5, "The mean of the cosine of the lower triangle is  :  " + figure(state.vmean));
  con.writeAt(11, 5, "but when the zeros are not included (cosine > 0) :  " + figure(state.vmean2));
  con.writeAt(13, 5, "Pearson's r = 0 for  " + figure(state.vosrikMin) + " < cosine < " +
                         figure(state.vosrik));
  con.clearRow(16, 5);
}

}  // namespace

void writeOneModeFiles(platform::Runtime& rt, const RunState& state) {
  platform::Tables& t = rt.tables;
  t.closeAll();
  platform::deleteFile("temp*.dbf");
  platform::deleteFile("wftem*.*");

  PlaceTotals totals(state.known);  // summed once, for both files
  writeNetworkFile(rt, "coocc", "coocc.dat", totals);
  if (!cosineWanted(rt)) return;
  writeNetworkFile(rt, "cosine", "cosine.dat", totals);
  showReport(rt, state);
}

}  // namespace netbuild
