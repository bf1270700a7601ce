// The file append: the bytes of one file copied onto the end of another.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/alert.h"
#include "platform/channels.h"
#include "platform/io/file.h"
#include "platform/io/file_system.h"
#include "platform/numbers.h"

namespace platform {

namespace {

// A source that tells no size (a file of /proc) is read on in blocks of
// this many bytes to its end.
constexpr std::size_t kAppendBlock = 4096;

// A failed append is reported like every other failed write: the alert
// names the file and the system's reason. A file that cannot be opened is
// the open error; a block not written whole, the write error; a failed
// read, the read error.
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
  io::FileSystem& fs = io::fileSystem();
  io::NodeInfo a, b;
  return fs.status(source, /*followLink=*/true, a) == 0 &&
         fs.status(target, /*followLink=*/true, b) == 0 && a.device == b.device &&
         a.inode == b.inode;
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
  if (end < 0) return reportAppendFailure(alert, err::kRead, out, "cannot read file");
  const std::int64_t length = in.size();
  if (length < 0) return reportAppendFailure(alert, err::kRead, in, "cannot read file");
  // The kernel copies what the source holds now.
  if (!out.copyFrom(in, 0, end, length)) return reportAppendFailure(alert, err::kWrite, out);
  std::vector<char> block(kAppendBlock);
  for (std::int64_t at = length;;) {
    const ReadResult got = in.readAt(at, block.data(), block.size());
    if (!got.ok()) return reportAppendFailure(alert, err::kRead, in, "cannot read file");
    if (got.bytes == 0) break;
    if (!out.writeAt(end + at, block.data(), got.bytes))
      return reportAppendFailure(alert, err::kWrite, out);
    at += static_cast<std::int64_t>(got.bytes);
  }
}

}  // namespace platform
