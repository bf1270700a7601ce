// The disk, behind one interface. Every operation of the runtime on a file
// or a folder (open, status, lock, read, write, copy, reservation, truncate,
// sync, rename or exchange, unlink, listing) is one call of the FileSystem
// in use, on every thread and on every fast path. The real one makes the
// system calls; a test puts a wrapper in its place (fault_file_system.h)
// that fails the k-th operation, so the paths that users run are the paths
// that the fault tests try. Nothing above this layer asks which one is in
// use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::io {

// The kinds of operation, as the fault wrapper counts them.
enum class Op : std::uint8_t {
  Open,      // open or create a file or a folder
  Status,    // what a name or an open file is: its kind, size, identity
  Lock,      // an exclusive advisory lock, without waiting
  Read,
  Write,
  Copy,      // the kernel's copy from one open file to another
  Reserve,   // room set aside on the disk for later writes
  Truncate,
  Sync,      // the file's data handed to the disk
  Rename,    // a name given to a file, or two names exchanged
  Unlink,
  List,      // the names of a folder
};
inline constexpr int kOpKinds = 12;
std::string_view opName(Op op);

enum class NodeKind : std::uint8_t { Regular, Directory, Link, Other };

// What a status operation tells of a name or of an open file.
struct NodeInfo {
  NodeKind kind = NodeKind::Other;
  std::int64_t size = 0;
  std::uint64_t links = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// An open file as the operations name it: its descriptor and the name it
// was opened by, for a wrapper that reports which file an operation met.
struct Opened {
  int fd = -1;
  std::string_view path;
};

// Each call is one operation. A call returns 0 when it succeeded, else the
// system's error number (errno), with nothing of its results to be used.
// EINTR never comes back: the real calls are repeated when a signal cuts
// them short.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // `flags` are open(2)'s; a file made here gets mode 0666 less the umask.
  virtual int open(std::string_view path, int flags, int& fd) = 0;
  // Closing is not an operation that can fail: Linux frees the descriptor
  // whatever close(2) says.
  virtual void close(int fd) = 0;
  virtual int status(std::string_view path, bool followLink, NodeInfo& info) = 0;
  virtual int status(Opened file, NodeInfo& info) = 0;
  virtual int lock(Opened file) = 0;
  // At `offset`, or at the file's position when it is below 0. `done` is
  // what one system call moved: less than `n` is no error (0 read: the end).
  virtual int read(Opened file, std::int64_t offset, void* into, std::size_t n,
                   std::size_t& done) = 0;
  virtual int write(Opened file, std::int64_t offset, const void* from, std::size_t n,
                    std::size_t& done) = 0;
  // EXDEV, EINVAL, ENOSYS, EOPNOTSUPP and EBADF: the kernel cannot copy
  // between these two files; the caller copies through memory instead.
  virtual int copy(Opened from, std::int64_t fromOffset, Opened to, std::int64_t toOffset,
                   std::size_t n, std::size_t& done) = 0;
  // Without changing the file's size (fallocate with KEEP_SIZE).
  virtual int reserve(Opened file, std::int64_t offset, std::int64_t length) = 0;
  virtual int truncate(Opened file, std::int64_t size) = 0;
  virtual int sync(Opened file) = 0;
  // With `exchange`, both names must exist and swap their files.
  virtual int rename(std::string_view from, std::string_view to, bool exchange) = 0;
  virtual int unlink(std::string_view path) = 0;
  // The names in `folder`, without "." and "..".
  virtual int list(std::string_view folder, std::vector<std::string>& names) = 0;
};

// The file system that every operation uses now: the real one unless a
// test has put another in its place.
FileSystem& fileSystem();
// The real one: the system calls.
FileSystem& systemFileSystem();

// Puts `replacement` in place for its lifetime (tests). It is put in place
// before the threads that use it start and taken away after they are done:
// files still being freed on threads of their own are waited for first.
class UseFileSystem {
 public:
  explicit UseFileSystem(FileSystem& replacement);
  ~UseFileSystem();
  UseFileSystem(const UseFileSystem&) = delete;
  UseFileSystem& operator=(const UseFileSystem&) = delete;

 private:
  FileSystem* previous_;
};

}  // namespace platform::io
