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
