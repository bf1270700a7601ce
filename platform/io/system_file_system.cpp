// The real file system: each operation one system call (repeated when a
// signal cuts it short).
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "platform/io/file_system.h"
#include "platform/io/room.h"

namespace platform::io {

namespace {

// Repeats `call` while a signal interrupts it; the errno of a failure, else 0.
template <typename Call>
int retrying(Call&& call) {
  // The call returns below 0 on failure, with errno set. Success maps to 0 whatever it returned
  // (an fd, a byte count), and only EINTR repeats.
  for (;;) {
    if (call() >= 0) return 0;
    if (errno != EINTR) return errno;
  }
}

NodeInfo infoOf(const struct stat& st) {
  NodeInfo info;
  info.kind = S_ISREG(st.st_mode)   ? NodeKind::Regular
              : S_ISDIR(st.st_mode) ? NodeKind::Directory
              : S_ISLNK(st.st_mode) ? NodeKind::Link
                                    : NodeKind::Other;
  info.size = st.st_size;
  info.links = st.st_nlink;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  return info;
}

class SystemFileSystem final : public FileSystem {
 public:
  int open(std::string_view path, int flags, int& fd) override {
    const std::string name(path);
    // fd holds the result of the last attempt, -1 on failure. Mode 0666 is used only when flags
    // create the file, and the umask applies.
    return retrying([&] { return fd = ::open(name.c_str(), flags, 0666); });
  }
  void close(int fd) override { ::close(fd); }
  int status(std::string_view path, bool followLink, NodeInfo& info) override {
    const std::string name(path);
    struct stat st {};
    const int error = retrying(
        [&] { return followLink ? ::stat(name.c_str(), &st) : ::lstat(name.c_str(), &st); });
    if (error == 0) info = infoOf(st);
    return error;
  }
  int status(Opened file, NodeInfo& info) override {
    struct stat st {};
    const int error = retrying([&] { return ::fstat(file.fd, &st); });
    if (error == 0) info = infoOf(st);
    return error;
  }
  int lock(Opened file) override {
    return retrying([&] { return ::flock(file.fd, LOCK_EX | LOCK_NB); });
  }
  int read(Opened file, std::int64_t offset, void* into, std::size_t n,
           std::size_t& done) override {
    ssize_t got = 0;
    const int error = retrying([&] {
      // A negative offset reads at and advances the file position; pread leaves the position where
      // it was.
      return got = offset < 0 ? ::read(file.fd, into, n) : ::pread(file.fd, into, n, offset);
    });
    // done is 0 on an error. On success it may be less than n, and 0 marks the end of the file.
    done = error == 0 ? static_cast<std::size_t>(got) : 0;
    return error;
  }
  int write(Opened file, std::int64_t offset, const void* from, std::size_t n,
            std::size_t& done) override {
    ssize_t put = 0;
    const int error = retrying([&] {
      // A short write comes back as done below n with error 0, leaving the caller to write the
      // rest.
      return put = offset < 0 ? ::write(file.fd, from, n) : ::pwrite(file.fd, from, n, offset);
    });
    done = error == 0 ? static_cast<std::size_t>(put) : 0;
    return error;
  }
  int copy(Opened from, std::int64_t fromOffset, Opened to, std::int64_t toOffset,
           std::size_t n, std::size_t& done) override {
    // The offsets are copied because copy_file_range advances what it is given. Passing pointers
    // also leaves both files' positions unmoved.
    loff_t in = fromOffset, out = toOffset;
    ssize_t copied = 0;
    const int error = retrying(
        [&] { return copied = ::copy_file_range(from.fd, &in, to.fd, &out, n, 0); });
    done = error == 0 ? static_cast<std::size_t>(copied) : 0;
    return error;
  }
  int reserve(Opened file, std::int64_t offset, std::int64_t length) override {
    // FALLOC_FL_KEEP_SIZE allocates blocks without moving the end of file, so reads still end at
    // the old size.
    return retrying([&] { return ::fallocate(file.fd, FALLOC_FL_KEEP_SIZE, offset, length); });
  }
  int truncate(Opened file, std::int64_t size) override {
    return retrying([&] { return ::ftruncate(file.fd, size); });
  }
  int sync(Opened file) override {
    // fdatasync flushes the data and only the metadata needed to read it back.
    return retrying([&] { return ::fdatasync(file.fd); });
  }
  int rename(std::string_view from, std::string_view to, bool exchange) override {
    const std::string a(from), b(to);
    return retrying([&] {
      // RENAME_EXCHANGE swaps the two names in one step; with 0 this is a plain rename that
      // replaces `to`.
      return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), exchange ? RENAME_EXCHANGE : 0);
    });
  }
  int unlink(std::string_view path) override {
    const std::string name(path);
    return retrying([&] { return ::unlink(name.c_str()); });
  }
  int list(std::string_view folder, std::vector<std::string>& names) override {
    const std::string name(folder);
    DIR* dir = ::opendir(name.c_str());
    // names is left as it was when the folder cannot be opened.
    if (!dir) return errno;
    names.clear();
    for (;;) {
      // readdir returns null both at the end and on an error and sets errno only on an error, so
      // errno is cleared first to tell the two apart.
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (!entry) break;
      const std::string_view entryName = entry->d_name;
      if (entryName != "." && entryName != "..") names.emplace_back(entryName);
    }
    // At a normal end errno is still 0, so 0 is returned.
    const int error = errno;
    ::closedir(dir);
    return error;
  }
};

// Never destroyed: threads that free files may still use it while the
// process ends.
SystemFileSystem& systemInstance() {
  // Heap-allocated and never freed, so it outlives static destruction.
  static auto* instance = new SystemFileSystem;
  return *instance;
}

// Null means the system instance.
std::atomic<FileSystem*> inUse{nullptr};

}  // namespace

std::string_view opName(Op op) {
  switch (op) {
    case Op::Open: return "open";
    case Op::Status: return "status";
    case Op::Lock: return "lock";
    case Op::Read: return "read";
    case Op::Write: return "write";
    case Op::Copy: return "copy";
    case Op::Reserve: return "reserve";
    case Op::Truncate: return "truncate";
    case Op::Sync: return "sync";
    case Op::Rename: return "rename";
    case Op::Unlink: return "unlink";
    case Op::List: return "list";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

FileSystem& systemFileSystem() { return systemInstance(); }

FileSystem& fileSystem() {
  // Acquire pairs with the release in UseFileSystem, so a thread that sees the replacement also
  // sees it fully built.
  FileSystem* replaced = inUse.load(std::memory_order_acquire);
  return replaced ? *replaced : systemInstance();
}

UseFileSystem::UseFileSystem(FileSystem& replacement)
    : previous_(inUse.exchange(&replacement, std::memory_order_acq_rel)) {}

UseFileSystem::~UseFileSystem() {
  // Closes handed to closeAside hold a reference to the file system in use when they were made.
  // Waiting first keeps any of them from calling a replacement that is about to go away.
  waitForReleases();
  inUse.store(previous_, std::memory_order_release);
}

}  // namespace platform::io
