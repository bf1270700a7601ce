// The file append: the bytes of one file copied onto the end of another.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/alert.h"
#include "platform/channels.h"
#include "platform/files.h"
#include "platform/numbers.h"

namespace platform {

namespace {

// The copy goes in blocks of 4096 bytes, and a failed block stops it with
// the blocks before it in place. The kernel copies many blocks a call.
constexpr std::size_t kAppendBlock = 4096;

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
  // Opened without O_APPEND, which the kernel copy refuses: the copy goes
  // to the end that the target has now, and nothing else writes to it.
  File out = File::open(target, append ? File::Mode::Extend : File::Mode::Create);
  if (!out.isOpen()) return reportAppendFailure(alert, err::kOpen, out);
  const std::int64_t end = out.size();
  if (end < 0) return reportAppendFailure(alert, err::kWrite, out);
  // The kernel copies what the source holds now; a source that tells no
  // size (a file of /proc) is read on block by block to its end.
  const std::int64_t length = std::max<std::int64_t>(in.size(), 0);
  if (!out.copyFrom(in, 0, end, length, kAppendBlock))
    return reportAppendFailure(alert, err::kWrite, out);
  std::vector<char> block(kAppendBlock);
  for (std::int64_t at = length;;) {
    const std::size_t got = in.readAt(at, block.data(), block.size());
    if (got == 0) break;
    if (!out.writeAt(end + at, block.data(), got))
      return reportAppendFailure(alert, err::kWrite, out);
    at += static_cast<std::int64_t>(got);
  }
  if (in.lastErrno() != 0) reportAppendFailure(alert, err::kWrite, in, "cannot read file");
}

long appendWrites(std::int64_t length) {
  const auto block = static_cast<std::int64_t>(kAppendBlock);
  return static_cast<long>((std::max<std::int64_t>(length, 0) + block - 1) / block);
}

}  // namespace platform
