#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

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

// True when this write (to `path`) is the one a test asked to fail. Files
// may be written from more than one thread (the text copy writes its blocks
// on a thread of its own), so the count is kept under a lock.
bool injectFailure(const std::string& path, int& errnoOut) {
  static std::mutex lock;
  const std::lock_guard guard(lock);
  WriteFaults& f = writeFaults();
  ++f.seen;
  if (f.countdown > 0 && --f.countdown == 0) {
    errnoOut = f.error;
    f.failedPath = path;
    return true;
  }
  return false;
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
  static std::string keyOf(std::string_view name) {
    std::error_code ignored;
    return std::filesystem::absolute(std::filesystem::path(name), ignored).lexically_normal().string();
  }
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
long writesSeen() { return writeFaults().seen; }
const std::string& failedPath() { return writeFaults().failedPath; }
}  // namespace faults

File::~File() { close(); }

File::File(File&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), lastErrno_(other.lastErrno_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    lastErrno_ = other.lastErrno_;
    other.fd_ = -1;
  }
  return *this;
}

File File::open(std::string_view path, Mode mode, bool exclusive) {
  File file;
  file.path_ = std::string(path);
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    case Mode::Append: flags |= O_RDWR | O_CREAT | O_APPEND; break;
  }
  int fd = ::open(file.path_.c_str(), flags, 0666);
  if (fd < 0) {
    file.lastErrno_ = errno;
    return file;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    file.lastErrno_ = EISDIR;
    return file;
  }
  if (exclusive && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    file.lastErrno_ = errno;
    ::close(fd);
    return file;
  }
  file.fd_ = fd;
  if (mode == Mode::Create) writtenMarks().give(file.path_);
  return file;
}

std::int64_t File::size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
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
  std::size_t done = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (done < n) {
    ssize_t put = ::pwrite(fd_, in + done, n - done, offset + static_cast<std::int64_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return noteWriteFailure(put < 0 ? errno : EIO);
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool File::write(const void* buffer, std::size_t n) {
  if (fd_ < 0) return false;
  int injected = 0;
  if (injectFailure(path_, injected)) return noteWriteFailure(injected);
  std::size_t done = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (done < n) {
    ssize_t put = ::write(fd_, in + done, n - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return noteWriteFailure(put < 0 ? errno : EIO);
    done += static_cast<std::size_t>(put);
  }
  return true;
}

bool File::truncate(std::int64_t size) {
  if (fd_ < 0) return false;
  if (::ftruncate(fd_, size) != 0) return noteWriteFailure(errno);
  return true;
}

bool File::noteWriteFailure(int error) {
  lastErrno_ = error;
  writtenMarks().drop(path_);
  return false;
}

bool File::sync() {
  if (fd_ < 0) return false;
  if (::fdatasync(fd_) != 0) {
    lastErrno_ = errno;
    return false;
  }
  return true;
}

void File::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool fileExists(std::string_view name) {
  struct stat st {};
  return ::stat(std::string(name).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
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

void deleteFile(std::string_view nameOrPattern) {
  std::string name(nameOrPattern);
  if (name.find_first_of("*?[") == std::string::npos) {
    writtenMarks().drop(name);
    ::unlink(name.c_str());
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
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      writtenMarks().drop(path);
      ::unlink(path.c_str());
    }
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
