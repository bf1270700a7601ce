// The occurrence counts of matrix2.dbf, read in one pass: every column's sum
// and sum of squares, and the non-zero cells of each document row. The column
// statistics and the co-occurrences are computed from this instead of making
// a pass over the table for every column and for every pair of columns; the
// sums are accumulated in record order, so every figure is the same double
// that the passes would give.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/table.h"

namespace netbuild {

struct Occurrences {
  int fields = 0;                    // the table's field count
  // Per field position (index 0 unused): the sum and the sum of squares over
  // the document rows (every record but the last), and the last record's
  // value as it stood when read (the blank statistics row reads 0).
  std::vector<double> documentSums;
  std::vector<double> documentSquares;
  std::vector<double> lastRecord;
  // The non-zero cells of the document rows (every record but the last), row
  // by row in record order, each row's cells in field order.
  std::vector<std::uint32_t> rowStart;  // rows + 1 offsets into the cells
  std::vector<std::uint16_t> cellField; // field position
  std::vector<double> cellValue;
};

// Reads every record of the current area's table once.
Occurrences readOccurrences(platform::Tables& t);

// The counts that the run writes into matrix.dbf, so that the phases after
// the counting need not read 1.2 GB back to learn them. They stand for a
// table only while the table holds exactly what the run wrote to it: the
// run made it (and noted its written mark then), and since then no write to
// it has failed, no read of it came back short and no alert about it was
// answered with Ignore, so that its mark is still the one noted
// (platform/io/written_marks.h). Otherwise the table is read, as it is on disk.
class KnownCounts {
 public:
  // matrix.dbf has been made and filled with zeros by the run.
  void matrixMade();
  // The counting wrote `value` into field `field` of record `row` of
  // matrix.dbf.
  void wrote(std::uint32_t row, int field, double value) {
    if (matrixMark_) log_.push_back({row, static_cast<std::uint16_t>(field), value});
  }
  // The counting is over: matrix.dbf, with `fields` fields and `rows`
  // records, holds zeros but for what the log says.
  void countingDone(int fields, std::uint32_t rows);
  // matrix2.dbf has been copied from matrix.dbf and given its blank last
  // record; `copyOfKnown` tells whether matrix.dbf held the counts then.
  void copyMade(bool copyOfKnown);

  // The counts of matrix.dbf, when the table in the current area (opened
  // under that name) is sure to hold them; else null.
  const Occurrences* matrix(const platform::Tables& t) const;
  // The same for matrix2.dbf: its records but the last are matrix.dbf's, the
  // last is blank (lastRecord all 0).
  const Occurrences* matrix2(const platform::Tables& t) const;

 private:
  struct Write {
    std::uint32_t row;  // from 1
    std::uint16_t field;
    double value;
  };
  const Occurrences* holding(const platform::Tables& t, const char* file, std::uint64_t mark,
                             std::uint32_t blankRecords) const;
  std::uint64_t matrixMark_ = 0;
  std::uint64_t copyMark_ = 0;
  std::vector<Write> log_;
  bool counted_ = false;
  Occurrences counts_;
};

// A count squared as the column statistics square it: the power with
// exponent 2, not the product of the count with itself.
double squared(double a);

// The co-occurrence of two field positions over the document rows: the sum
// of the products of their cells, in record order. A position with itself
// (two columns of one name) is the sum of its cells times themselves.
class Cooccurrences {
 public:
  explicit Cooccurrences(const Occurrences& occurrences);
  double at(int p, int q) const;

 private:
  std::size_t slot(int p, int q) const;
  int fields_;
  std::vector<double> upper_;
  std::vector<double> diagonal_;
};

}  // namespace netbuild
