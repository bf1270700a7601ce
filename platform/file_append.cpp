// The file append: the bytes of one file copied onto the end of another.
#include <sys/stat.h>

#include "platform/alert.h"
#include "platform/channels.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text_format.h"

namespace platform {

namespace {

// The copy goes in blocks of 4096 bytes, and a failed block stops it with
// the blocks before it in place. The kernel copies many blocks a call.
constexpr std::size_t kAppendBlock = 4096;

// The append fails silently: the failure is kept among the warnings only.
void warnAppendFailed(ErrorAlert& alert, int error) {
  alert.warn(formatText("COPY FILE: Windows returned error %d  ", error));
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
  if (!in.isOpen()) return warnAppendFailed(alert, in.lastErrno());
  // Opened without O_APPEND, which the kernel copy refuses: the copy goes
  // to the end that the target has now, and nothing else writes to it.
  File out = File::open(target, append ? File::Mode::Extend : File::Mode::Create);
  if (!out.isOpen()) return warnAppendFailed(alert, out.lastErrno());
  const std::int64_t length = in.size(), end = out.size();
  if (length < 0 || end < 0) return warnAppendFailed(alert, EIO);
  if (!out.copyFrom(in, 0, end, length, kAppendBlock)) warnAppendFailed(alert, out.lastErrno());
}

}  // namespace platform
