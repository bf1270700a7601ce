#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/made_ahead.h"

namespace platform {

namespace {

// The fault-injection seam: counts writes and fails the chosen one.
struct WriteFaults {
  long countdown = 0;  // 0: off
  int error = 0;
  long seen = 0;
  std::string failedPath;  // of the write that was failed
};

WriteFaults& writeFaults() {
  static WriteFaults faults;
  return faults;
}

std::mutex& writeFaultsLock() {
  static std::mutex lock;
  return lock;
}

// Of `writes` writes to `path` in a row, how many may be made before the
// one that a test asked to fail (`writes` when none of them is). Files may
// be written from more than one thread (the text copy writes its blocks on
// a thread of its own), so the count is kept under a lock.
std::int64_t writesBeforeFailure(const std::string& path, std::int64_t writes, int& errnoOut) {
  const std::lock_guard guard(writeFaultsLock());
  WriteFaults& f = writeFaults();
  if (f.countdown > 0 && f.countdown <= writes) {
    const std::int64_t before = f.countdown - 1;
    f.seen += f.countdown;
    f.countdown = 0;
    errnoOut = f.error;
    f.failedPath = path;
    return before;
  }
  f.seen += writes;
  if (f.countdown > 0) f.countdown -= writes;
  return writes;
}

// True when this write (to `path`) is the one a test asked to fail.
bool injectFailure(const std::string& path, int& errnoOut) {
  return writesBeforeFailure(path, 1, errnoOut) == 0;
}

// Files whose names are gone but whose blocks a thread of their own has not
// freed yet (see releaseAside). A write that finds the disk full waits for
// them before it is a failure: the run that replaces its old files must fit
// wherever a run that freed them first would.
class PendingReleases {
 public:
  void begin() {
    const std::lock_guard guard(lock_);
    ++pending_;
  }
  void end() {
    const std::lock_guard guard(lock_);
    if (--pending_ == 0) freed_.notify_all();
  }
  // Waits until every pending release is done; false when none was pending,
  // so that a retry could not find more room.
  bool waitForAll() {
    std::unique_lock guard(lock_);
    if (pending_ == 0) return false;
    freed_.wait(guard, [this] { return pending_ == 0; });
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable freed_;
  int pending_ = 0;
};

PendingReleases& pendingReleases() {
  static PendingReleases& releases = *new PendingReleases;  // outlives the release threads
  return releases;
}

// Whether a write that failed with `error` may succeed when tried again:
// once the blocks still being freed are free, or since a file made ahead of
// its turn gave its room back (it is given up here, or gave itself up
// while this write was under way).
class RoomWatch {
 public:
  RoomWatch() : givenBack_(MadeAhead::roomGivenBack()) {}
  bool mayComeFree(int error) {
    if (error != ENOSPC && error != EDQUOT) return false;
    MadeAhead::giveUpAll();
    const std::uint64_t givenBack = MadeAhead::roomGivenBack();
    if (givenBack != givenBack_) {
      givenBack_ = givenBack;
      return true;
    }
    return pendingReleases().waitForAll();
  }

 private:
  std::uint64_t givenBack_;
};

// Writes all n bytes at offset (at the current position when it is below
// 0), or fails with errno.
bool writeWhole(int fd, const void* buffer, std::size_t n, std::int64_t offset, int& errnoOut) {
  std::size_t done = 0;
  const auto* in = static_cast<const char*>(buffer);
  RoomWatch room;
  while (done < n) {
    const std::int64_t at = offset + static_cast<std::int64_t>(done);
    ssize_t put =
        offset < 0 ? ::write(fd, in + done, n - done) : ::pwrite(fd, in + done, n - done, at);
    if (put < 0 && (errno == EINTR || room.mayComeFree(errno))) continue;
    if (put <= 0) {
      errnoOut = put < 0 ? errno : EIO;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  return true;
}

// Freeing the blocks of a file costs its last close a good part of a second
// for a large file on a disk with discard, and milliseconds for one of a few
// hundred KiB, more than a thread costs; an empty file frees nothing.
constexpr std::int64_t kReleaseAsideBytes = 1;

// Closes the descriptor of a file whose name is gone on a thread of its
// own: the close frees the file's blocks. A process that ends first closes
// it anyway.
void releaseAside(int fd) {
  pendingReleases().begin();
  try {
    std::thread([fd] {
      ::close(fd);
      pendingReleases().end();
    }).detach();
  } catch (const std::system_error&) {
    ::close(fd);
    pendingReleases().end();
  }
}

// A descriptor of the large regular file at `path` with a single name, when
// this process may open it in `flags` (O_RDONLY or O_RDWR); -1 otherwise.
// A symbolic link is never followed.
int openLargeFile(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
      st.st_size >= kReleaseAsideBytes)
    return fd;
  ::close(fd);
  return -1;
}

// Gives up the name of the large file behind `fd` and frees its blocks off
// the caller's way. False (and `fd` closed) when the name stays.
bool unlinkAside(const std::string& path, int fd) {
  if (::unlink(path.c_str()) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return false;
  }
  releaseAside(fd);
  return true;
}

// The one form in which the file layer keeps a name: absolute and without
// "." or ".." steps, so that "./a.txt" and "a.txt" are one file.
std::string absolutePath(std::string_view name) {
  std::error_code ignored;
  return std::filesystem::absolute(std::filesystem::path(name), ignored).lexically_normal().string();
}

// The marks of the files that hold what was written to them, by absolute
// path. Files are written from more than one thread, so under a lock.
class WrittenMarks {
 public:
  void give(std::string_view name) {
    const std::lock_guard guard(lock_);
    marks_[keyOf(name)] = ++lastMark_;
  }
  void drop(std::string_view name) {
    const std::lock_guard guard(lock_);
    marks_.erase(keyOf(name));
  }
  std::uint64_t of(std::string_view name) {
    const std::lock_guard guard(lock_);
    auto it = marks_.find(keyOf(name));
    return it == marks_.end() ? 0 : it->second;
  }

 private:
  static std::string keyOf(std::string_view name) { return absolutePath(name); }
  std::mutex lock_;
  std::unordered_map<std::string, std::uint64_t> marks_;
  std::uint64_t lastMark_ = 0;
};

WrittenMarks& writtenMarks() {
  static WrittenMarks marks;
  return marks;
}

}  // namespace

std::uint64_t writtenMark(std::string_view name) { return writtenMarks().of(name); }
void dropWrittenMark(std::string_view name) { writtenMarks().drop(name); }

namespace faults {
void failWrite(long nth, int error) {
  writeFaults().countdown = nth;
  writeFaults().error = error;
}
void reset() { writeFaults() = WriteFaults{}; }
void countWrites(long n) {
  const std::lock_guard guard(writeFaultsLock());
  writeFaults().seen += n;
}
bool armed() {
  const std::lock_guard guard(writeFaultsLock());
  return writeFaults().countdown > 0;
}
long writesSeen() { return writeFaults().seen; }
const std::string& failedPath() { return writeFaults().failedPath; }
}  // namespace faults

File::~File() { close(); }

File::File(File&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      lastErrno_(other.lastErrno_),
      regular_(other.regular_),
      unsynced_(other.unsynced_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    lastErrno_ = other.lastErrno_;
    regular_ = other.regular_;
    unsynced_ = other.unsynced_;
    other.fd_ = -1;
  }
  return *this;
}

namespace {

// The names the run made as outputs, in absolutePath's form. A name made
// here is never followed through a symlink when it is opened again: a link
// put in its place mid-run would turn a write meant for the map folder into
// a write elsewhere. A run makes about a dozen outputs.
struct MadeOutputs {
  std::mutex lock;
  std::vector<std::string> paths;
};

MadeOutputs& madeOutputs() {
  static MadeOutputs made;
  return made;
}

void rememberOutput(const std::string& path) {
  MadeOutputs& made = madeOutputs();
  const std::string absolute = absolutePath(path);
  const std::lock_guard guard(made.lock);
  if (std::find(made.paths.begin(), made.paths.end(), absolute) == made.paths.end())
    made.paths.push_back(absolute);
}

bool isMadeOutput(const std::string& path) {
  MadeOutputs& made = madeOutputs();
  const std::string absolute = absolutePath(path);
  const std::lock_guard guard(made.lock);
  return std::find(made.paths.begin(), made.paths.end(), absolute) != made.paths.end();
}

// Makes `path` anew as a regular file of its own, open for reading and
// writing, and returns its descriptor (-1 with errno set). Whatever holds the
// name goes first, so that nothing is written through it: a symlink (its
// target is left as it is), a FIFO or a device node, or an old regular file
// (another hard link to it keeps its bytes). An old regular file is first
// opened for writing, as an in-place rewrite would, so that one that may not
// be written (read-only, or locked by another process when `exclusive`)
// refuses the new file as it always did. A directory refuses it too. Then
// O_EXCL with O_NOFOLLOW: a name taken again between the removal and the
// making fails the open rather than being written through.
int makeAnew(const std::string& path, bool exclusive) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    if (S_ISREG(st.st_mode)) {
      const int old = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (old < 0) return -1;
      const bool heldElsewhere = exclusive && ::flock(old, LOCK_EX | LOCK_NB) != 0;
      const int lockError = errno;
      if (heldElsewhere) {
        ::close(old);
        errno = lockError;
        return -1;
      }
      // The name goes at once; the blocks of a large file of one name are
      // freed by its last close, on a thread of its own, off the run's way.
      if (st.st_nlink == 1 && st.st_size >= kReleaseAsideBytes) {
        if (!unlinkAside(path, old) && errno != ENOENT) return -1;
      } else {
        ::close(old);
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return -1;
      }
    } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return -1;
    }
  } else if (errno != ENOENT) {
    return -1;
  }
  return ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

void noteMadeAnew(std::string_view name) {
  const std::string path(name);
  rememberOutput(path);
  writtenMarks().give(path);
}

void forgetMadeOutputs() {
  MadeOutputs& made = madeOutputs();
  const std::lock_guard guard(made.lock);
  made.paths.clear();
}

File File::open(std::string_view path, Mode mode, bool exclusive) {
  File file;
  file.path_ = std::string(path);
  const char* name = file.path_.c_str();
  // O_NONBLOCK: opening a FIFO or a device must not wait for a writer or a
  // line. Inputs (the map's tables and memory file) may be symlinks that a
  // user made and are read through them; outputs never are.
  constexpr int kCommon = O_CLOEXEC | O_NONBLOCK;
  int fd = -1;
  switch (mode) {
    case Mode::Read: fd = ::open(name, kCommon | O_RDONLY); break;
    case Mode::ReadWrite:
      fd = ::open(name, kCommon | O_RDWR | (isMadeOutput(file.path_) ? O_NOFOLLOW : 0));
      break;
    case Mode::Create: fd = makeAnew(file.path_, exclusive); break;
    case Mode::Append:
      fd = ::open(name, kCommon | O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW, 0666);
      break;
    case Mode::Extend:
      fd = ::open(name, kCommon | O_RDWR | O_CREAT | O_NOFOLLOW, 0666);
      break;
  }
  if (fd < 0) {
    file.lastErrno_ = errno;
    return file;
  }
  struct stat st {};
  const bool output = mode == Mode::Create || mode == Mode::Append || mode == Mode::Extend;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || (output && !S_ISREG(st.st_mode))) {
    // An output is a regular file: an append is never written into a FIFO
    // or a device that holds the name.
    file.lastErrno_ = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return file;
  }
  if (exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    file.lastErrno_ = errno;
    ::close(fd);
    return file;
  }
  if (output) rememberOutput(file.path_);
  file.fd_ = fd;
  file.regular_ = S_ISREG(st.st_mode);
  if (mode == Mode::Create) writtenMarks().give(file.path_);
  return file;
}

std::int64_t File::size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::isFile(std::string_view path) const {
  struct stat open {}, named {};
  return fd_ >= 0 && ::fstat(fd_, &open) == 0 && ::stat(std::string(path).c_str(), &named) == 0 &&
         open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

std::size_t File::readAt(std::int64_t offset, void* buffer, std::size_t n) const {
  std::size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < n) {
    ssize_t got = ::pread(fd_, out + done, n - done, offset + static_cast<std::int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) lastErrno_ = errno;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t File::read(void* buffer, std::size_t n) {
  std::size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < n) {
    ssize_t got = ::read(fd_, out + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) lastErrno_ = errno;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool File::writeAt(std::int64_t offset, const void* buffer, std::size_t n) {
  if (fd_ < 0) return false;
  int injected = 0;
  if (injectFailure(path_, injected)) return noteWriteFailure(injected);
  return writeSetAside(offset, buffer, n);
}

bool File::write(const void* buffer, std::size_t n) {
  if (fd_ < 0) return false;
  int injected = 0;
  if (injectFailure(path_, injected)) return noteWriteFailure(injected);
  unsynced_ = true;
  int error = 0;
  return writeWhole(fd_, buffer, n, -1, error) || noteWriteFailure(error);
}

bool File::copyFrom(const File& source, std::int64_t from, std::int64_t to, std::int64_t length,
                    std::size_t block) {
  if (fd_ < 0 || !source.isOpen() || length < 0 || block == 0) return false;
  const auto blockBytes = static_cast<std::int64_t>(block);
  const std::int64_t blocks = (length + blockBytes - 1) / blockBytes;
  int injected = 0;
  const std::int64_t allowed = writesBeforeFailure(path_, blocks, injected);
  const std::int64_t wanted = allowed < blocks ? allowed * blockBytes : length;
  unsynced_ = true;
  std::int64_t done = 0;
  RoomWatch room;
  while (done < wanted) {
    loff_t in = from + done, out = to + done;
    // At most 1 GiB a call, which every kernel takes whole.
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(wanted - done, 1 << 30));
    const ssize_t copied = ::copy_file_range(source.fd_, &in, fd_, &out, chunk, 0);
    if (copied < 0 && (errno == EINTR || room.mayComeFree(errno))) continue;
    if (copied < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                       errno == EOPNOTSUPP || errno == EBADF)) {
      // Files that the kernel cannot copy between: through a buffer.
      if (!copyThroughBuffer(source, from + done, to + done, wanted - done)) return false;
      break;
    }
    if (copied < 0) return noteWriteFailure(errno);
    if (copied == 0) return noteWriteFailure(EIO);  // the source ends here
    done += copied;
  }
  if (allowed < blocks) return noteWriteFailure(injected);
  return true;
}

bool File::copyThroughBuffer(const File& source, std::int64_t from, std::int64_t to,
                             std::int64_t length) {
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(length, 1 << 20)));
  std::int64_t done = 0;
  while (done < length) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(length - done, static_cast<std::int64_t>(buffer.size())));
    const std::size_t got = source.readAt(from + done, buffer.data(), want);
    if (got == 0) return noteWriteFailure(source.lastErrno() != 0 ? source.lastErrno() : EIO);
    int error = 0;
    if (!writeWhole(fd_, buffer.data(), got, to + done, error)) return noteWriteFailure(error);
    done += static_cast<std::int64_t>(got);
  }
  return true;
}

bool File::truncate(std::int64_t size) {
  if (fd_ < 0) return false;
  unsynced_ = true;
  RoomWatch room;
  while (::ftruncate(fd_, size) != 0) {
    if (errno != EINTR && !room.mayComeFree(errno)) return noteWriteFailure(errno);
  }
  return true;
}

bool File::noteWriteFailure(int error) {
  lastErrno_ = error;
  writtenMarks().drop(path_);
  return false;
}

bool File::sync() {
  if (fd_ < 0) return false;
  if (!unsynced_) return true;
  if (::fdatasync(fd_) != 0) {
    lastErrno_ = errno;
    return false;
  }
  unsynced_ = false;
  return true;
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool File::setAside(std::int64_t offset, std::int64_t length, long writes) {
  if (fd_ < 0 || length <= 0) return false;
  // A test that counts or fails writes sees them made at once.
  if (faults::armed()) return false;
  RoomWatch room;
  while (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, offset, length) != 0)
    if (errno != EINTR && !room.mayComeFree(errno)) return false;
  faults::countWrites(writes);
  return true;
}

bool File::writeSetAside(std::int64_t offset, const void* buffer, std::size_t n) {
  if (fd_ < 0) return false;
  unsynced_ = true;
  int error = 0;
  return writeWhole(fd_, buffer, n, offset, error) || noteWriteFailure(error);
}

std::string systemReason(int error) {
  if (error == EWOULDBLOCK) return "locked by another process";
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

bool fileExists(std::string_view name) {
  struct stat st {};
  return ::stat(std::string(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isPlainFile(std::string_view name) {
  struct stat st {};
  return ::lstat(std::string(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::int64_t fileSize(std::string_view name) {
  struct stat st {};
  if (::stat(std::string(name).c_str(), &st) != 0) return -1;
  return st.st_size;
}

// Matches one pattern position against the name, with "*", "?" and sets.
static bool matchFrom(std::string_view p, std::string_view n) {
  while (!p.empty()) {
    char c = p.front();
    if (c == '*') {
      p.remove_prefix(1);
      for (std::size_t skip = 0; skip <= n.size(); ++skip)
        if (matchFrom(p, n.substr(skip))) return true;
      return false;
    }
    if (n.empty()) return false;
    if (c == '?') {
      p.remove_prefix(1);
      n.remove_prefix(1);
      continue;
    }
    if (c == '[') {
      std::size_t close = p.find(']', 2);
      if (close != std::string_view::npos) {
        std::string_view set = p.substr(1, close - 1);
        bool negate = !set.empty() && (set[0] == '!' || set[0] == '^');
        if (negate) set.remove_prefix(1);
        bool hit = false;
        for (std::size_t i = 0; i < set.size(); ++i) {
          if (i + 2 < set.size() && set[i + 1] == '-') {
            auto lo = static_cast<unsigned char>(set[i]);
            auto hi = static_cast<unsigned char>(set[i + 2]);
            auto ch = static_cast<unsigned char>(n.front());
            if (ch >= lo && ch <= hi) hit = true;
            i += 2;
          } else if (set[i] == n.front()) {
            hit = true;
          }
        }
        if (hit == negate) return false;
        p.remove_prefix(close + 1);
        n.remove_prefix(1);
        continue;
      }
    }
    if (c != n.front()) return false;
    p.remove_prefix(1);
    n.remove_prefix(1);
  }
  return n.empty();
}

bool matchesPattern(std::string_view pattern, std::string_view name) {
  return matchFrom(pattern, name);
}

bool removeFile(std::string_view name) {
  const std::string path(name);
  writtenMarks().drop(path);
  if (const int fd = openLargeFile(path, O_RDONLY); fd >= 0) return unlinkAside(path, fd);
  return ::unlink(path.c_str()) == 0;
}

void deleteFile(std::string_view nameOrPattern) {
  std::string name(nameOrPattern);
  if (name.find_first_of("*?[") == std::string::npos) {
    removeFile(name);
    return;
  }
  // A pattern names files of one directory: the part after the last "/".
  std::string dir = ".";
  std::string pattern = name;
  if (auto slash = name.rfind('/'); slash != std::string::npos) {
    dir = slash == 0 ? "/" : name.substr(0, slash);
    pattern = name.substr(slash + 1);
  }
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> doomed;
  while (dirent* entry = ::readdir(d)) {
    std::string_view entryName = entry->d_name;
    if (entryName == "." || entryName == "..") continue;
    if (matchesPattern(pattern, entryName)) doomed.emplace_back(entryName);
  }
  ::closedir(d);
  for (const auto& victim : doomed) {
    std::string path = dir == "." ? victim : dir + "/" + victim;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) removeFile(path);
  }
}

std::string withDefaultExtension(std::string_view name, std::string_view extension) {
  std::string out(name);
  if (withoutExtension(name).size() == name.size()) out += extension;
  return out;
}

std::string_view withoutDirectory(std::string_view name) {
  std::size_t slash = name.find_last_of("/\\");
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string_view withoutExtension(std::string_view name) {
  std::size_t slash = name.find_last_of("/\\");
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
    return name.substr(0, dot);
  return name;
}

}  // namespace platform
