// The file append: the bytes of one file copied onto the end of another.
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/alert.h"
#include "platform/channels.h"
#include "platform/files.h"
#include "platform/numbers.h"

namespace platform {

namespace {

// The target is written in blocks of 4096 bytes, and a failed block stops
// the copy. The source is read many blocks at a time: a read call per block
// would double the calls on a file of a gigabyte.
constexpr std::size_t kAppendBlock = 4096;
constexpr std::size_t kReadBlocks = 64;

// A failed append is reported like every other failed write: the alert
// names the file and the system's reason. A file that cannot be opened is
// the open error; a failed read or a block not written whole, the write
// error, since the target is then not written whole.
void reportAppendFailure(ErrorAlert& alert, int code, const File& file,
                         std::string_view what = "file") {
  alert.raise(code, "COPY FILE:;" + std::string(what) + " '" + file.path() + "';" +
                        systemReason(file.lastErrno()));
}

// Two names of one file: equal without regard to case, or the same file on
// disk under different spellings ("./a.txt" and "a.txt"). Appending a file to
// itself would read its own growing end and never stop.
bool sameFile(std::string_view source, std::string_view target) {
  if (lower(source) == lower(target)) return true;
  struct stat a {}, b {};
  return ::stat(std::string(source).c_str(), &a) == 0 &&
         ::stat(std::string(target).c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

void appendFile(std::string_view source, std::string_view target, bool append,
                ErrorAlert& alert) {
  if (sameFile(source, target)) return;
  File in = File::open(source, File::Mode::Read);
  if (!in.isOpen()) return reportAppendFailure(alert, err::kOpen, in);
  File out = File::open(target, append ? File::Mode::Append : File::Mode::Create);
  if (!out.isOpen()) return reportAppendFailure(alert, err::kOpen, out);
  std::vector<char> blocks(kAppendBlock * kReadBlocks);
  for (;;) {
    const std::size_t got = in.read(blocks.data(), blocks.size());
    if (got == 0) break;
    for (std::size_t at = 0; at < got; at += kAppendBlock)
      if (!out.write(blocks.data() + at, std::min(kAppendBlock, got - at)))
        return reportAppendFailure(alert, err::kWrite, out);
    if (got < blocks.size()) break;  // the end, or a failed read
  }
  if (in.lastErrno() != 0) reportAppendFailure(alert, err::kWrite, in, "cannot read file");
}

}  // namespace platform
