#include "platform/made_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"

namespace platform {

namespace {

// The files made ahead that are open now, for giveUpAll. Taken before a
// file's own lock, never after it.
struct OpenFiles {
  std::mutex lock;
  std::vector<MadeAhead*> files;
};

OpenFiles& openFiles() {
  static OpenFiles open;
  return open;
}

std::atomic<std::uint64_t> roomGivenBackCount{0};
std::atomic<long> filesTakenCount{0};

// What became of a file given its name.
enum class Placed {
  No,           // still under its temporary name
  Yes,
  OldFileLeft,  // named; the file it replaced is left under the temporary name
};

// Gives the file at `from` the name `to`. A rename over an existing file
// makes ext4 write the renamed file's data to the disk at once (its guard
// for programs that replace a file without syncing it): a tenth of a second
// for 240 MB. When a regular file holds `to` (the table that the copy has
// just made with its header), the two names are exchanged instead and the
// old file, now under `from`, is removed.
Placed putInPlace(const std::string& from, const std::string& to) {
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) == 0)
    return ::unlink(from.c_str()) == 0 ? Placed::Yes : Placed::OldFileLeft;
  return ::rename(from.c_str(), to.c_str()) == 0 ? Placed::Yes : Placed::No;
}

// Writes all n bytes at offset; false on any failure (a full disk
// included: the file is then given up, never waited for).
bool writeAllAt(int fd, const char* bytes, std::size_t n, std::int64_t offset) {
  while (n > 0) {
    const ssize_t put = ::pwrite(fd, bytes, n, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    n -= static_cast<std::size_t>(put);
    offset += put;
  }
  return true;
}

}  // namespace

std::unique_ptr<MadeAhead> MadeAhead::startCopy(std::string_view name, std::string_view source) {
  const std::uint64_t sourceMark = writtenMark(source);
  const std::int64_t sourceSize = fileSize(source);
  if (sourceMark == 0 || sourceSize < 0) return nullptr;
  std::unique_ptr<MadeAhead> made = start(name, "");
  if (!made) return nullptr;
  const int in = ::open(std::string(source).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return nullptr;
  made->source_ = std::string(source);
  made->sourceMark_ = sourceMark;
  made->sourceSize_ = sourceSize;
  MadeAhead* file = made.get();
  try {
    made->copier_ = std::thread([file, in, sourceSize] {
      file->copy(in, sourceSize);
      ::close(in);
    });
  } catch (const std::system_error&) {
    ::close(in);
    return nullptr;
  }
  return made;
}

// The copy goes in pieces, so that a file given up meanwhile (its room
// wanted by a write that found the disk full) stops it soon.
void MadeAhead::copy(int source, std::int64_t length) {
  constexpr std::int64_t kPiece = std::int64_t{16} << 20;
  loff_t from = 0;
  while (from < length) {
    const std::lock_guard guard(lock_);
    if (givenUp_) return;
    loff_t to = from;
    const auto piece = static_cast<std::size_t>(std::min(kPiece, length - from));
    const ssize_t copied = ::copy_file_range(source, &from, fd_, &to, piece, 0);
    if (copied < 0 && errno == EINTR) continue;
    if (copied <= 0) return giveUpLocked();
    size_ += copied;
  }
  const std::lock_guard guard(lock_);
  copiedWhole_ = !givenUp_ && size_ == length;
}

std::unique_ptr<MadeAhead> MadeAhead::start(std::string_view name, std::string_view head) {
  if (faults::armed()) return nullptr;
  std::string path(name);
  int fd = -1;
  int slot = -1;
  {
    // A break between the making and the noting would leave the file.
    DeferBreaks deferred;
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    slot = removeAtEveryEnd(path);
    if (slot < 0) {
      ::unlink(path.c_str());
      ::close(fd);
      return nullptr;
    }
  }
  const auto headSize = static_cast<std::int64_t>(head.size());
  std::unique_ptr<MadeAhead> made(new MadeAhead(std::move(path), fd, slot, headSize));
  if (!writeAllAt(fd, head.data(), head.size(), 0)) return nullptr;  // removed by its end
  return made;
}

MadeAhead::MadeAhead(std::string path, int fd, int endSlot, std::int64_t headSize)
    : path_(std::move(path)), fd_(fd), endSlot_(endSlot), headSize_(headSize), size_(headSize) {
  const std::lock_guard guard(openFiles().lock);
  openFiles().files.push_back(this);
}

MadeAhead::~MadeAhead() {
  if (copier_.joinable()) copier_.join();
  {
    OpenFiles& open = openFiles();
    const std::lock_guard guard(open.lock);
    open.files.erase(std::remove(open.files.begin(), open.files.end(), this), open.files.end());
  }
  const std::lock_guard guard(lock_);
  if (!givenUp_) giveUpLocked();
}

void MadeAhead::append(const char* bytes, std::size_t n) {
  const std::lock_guard guard(lock_);
  if (givenUp_) return;
  if (!writeAllAt(fd_, bytes, n, size_)) return giveUpLocked();
  size_ += static_cast<std::int64_t>(n);
}

bool MadeAhead::sound() {
  if (copier_.joinable()) copier_.join();
  const std::lock_guard guard(lock_);
  if (!givenUp_ && !source_.empty() &&
      (!copiedWhole_ || writtenMark(source_) != sourceMark_ || fileSize(source_) != sourceSize_))
    giveUpLocked();
  return !givenUp_;
}

void MadeAhead::rewrite(std::int64_t offset, const void* bytes, std::size_t n, std::int64_t size) {
  const std::lock_guard guard(lock_);
  if (givenUp_) return;
  if (!writeAllAt(fd_, static_cast<const char*>(bytes), n, offset) || ::ftruncate(fd_, size) != 0)
    return giveUpLocked();
  size_ = size;
}

std::int64_t MadeAhead::bodySize() {
  const std::lock_guard guard(lock_);
  return size_ - headSize_;
}

// The blocks are freed at once (the truncation), since a full disk may be
// waiting for them; then the name goes.
void MadeAhead::giveUpLocked() {
  givenUp_ = true;
  if (fd_ < 0) return;
  if (::ftruncate(fd_, 0) != 0) {
    // Freed by the close below all the same, once the name is gone.
  }
  ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  keepAtEnd(endSlot_);
  roomGivenBackCount.fetch_add(1);
}

bool MadeAhead::takeAs(std::string_view target) {
  if (copier_.joinable()) copier_.join();
  const std::lock_guard guard(lock_);
  if (givenUp_) return false;
  const std::string name(target);
  const Placed placed = putInPlace(path_, name);
  if (placed == Placed::No) {
    giveUpLocked();
    return false;
  }
  // The end of the process removes what is left under the temporary name.
  if (placed == Placed::Yes) keepAtEnd(endSlot_);
  givenUp_ = true;  // nothing of it is ours to remove any more
  ::close(fd_);
  fd_ = -1;
  noteMadeAnew(name);
  filesTakenCount.fetch_add(1);
  return true;
}

void MadeAhead::giveUpAll() {
  OpenFiles& open = openFiles();
  const std::lock_guard guard(open.lock);
  for (MadeAhead* file : open.files) {
    const std::lock_guard fileGuard(file->lock_);
    if (!file->givenUp_) file->giveUpLocked();
  }
}

long MadeAhead::filesTaken() { return filesTakenCount.load(); }

std::uint64_t MadeAhead::roomGivenBack() { return roomGivenBackCount.load(); }

}  // namespace platform
