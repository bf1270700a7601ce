#include "platform/io/file.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/io/deletion.h"
#include "platform/io/file_system.h"
#include "platform/io/room.h"
#include "platform/io/written_marks.h"

namespace platform {

namespace {

using io::fileSystem;
using io::NodeInfo;
using io::NodeKind;

// Opening a FIFO or a device must not wait for a writer or a line.
constexpr int kCommon = O_CLOEXEC | O_NONBLOCK;

// A file whose blocks are worth freeing off the caller's way: any file
// that holds data (measured: milliseconds for a few hundred KiB, a good
// part of a second for a large file on a disk with discard).
bool worthClosingAside(const NodeInfo& info) { return info.links == 1 && info.size >= 1; }

// Removes the name of the file open as `fd` and closes it, on a thread of
// its own when that frees blocks worth the thread. The error number of the
// unlink (0: the name is gone); `fd` is closed either way.
int unlinkOpen(const std::string& path, int fd, const NodeInfo& info) {
  io::FileSystem& fs = fileSystem();
  const int error = fs.unlink(path);
  if (error == 0 || error == ENOENT) io::forgetContentAt(absolutePath(path));
  if (error == 0 && worthClosingAside(info))
    io::closeAside(fd);
  else
    fs.close(fd);
  return error;
}

// Makes `path` anew as a regular file of its own, open for reading and
// writing, into `fd`; the error number, 0 when it was made. Whatever holds
// the name goes first, so that nothing is written through it: a symlink (its
// target is left as it is), a FIFO or a device node, or an old regular file
// (another hard link to it keeps its bytes). An old regular file is first
// opened for writing, as an in-place rewrite would, so that one that may not
// be written (read-only, or locked by another process when `exclusive`)
// refuses the new file as it always did. A directory refuses it too. Then
// O_EXCL with O_NOFOLLOW: a name taken again between the removal and the
// making fails the open rather than being written through.
int makeAnew(const std::string& path, bool exclusive, int& fd) {
  io::FileSystem& fs = fileSystem();
  NodeInfo old;
  int error = fs.status(path, /*followLink=*/false, old);
  if (error == 0) {
    if (old.kind == NodeKind::Directory) return EISDIR;
    if (old.kind == NodeKind::Regular) {
      int oldFd = -1;
      error = fs.open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, oldFd);
      if (error != 0) return error;
      if (exclusive) {
        error = fs.lock({oldFd, path});
        if (error != 0) {
          fs.close(oldFd);
          return error;
        }
      }
      error = unlinkOpen(path, oldFd, old);
    } else {
      error = fs.unlink(path);
    }
    if (error != 0 && error != ENOENT) return error;
  } else if (error != ENOENT) {
    return error;
  }
  return fs.open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fd);
}

bool isOutput(File::Mode mode) {
  return mode == File::Mode::Create || mode == File::Mode::CreateNew ||
         mode == File::Mode::Append || mode == File::Mode::Extend;
}

}  // namespace

File::~File() { close(); }

File::File(File&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      content_(std::move(other.content_)),
      lastErrno_(other.lastErrno_),
      regular_(other.regular_),
      waitForRoom_(other.waitForRoom_),
      unsynced_(other.unsynced_) {
  other.fd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    content_ = std::move(other.content_);
    lastErrno_ = other.lastErrno_;
    regular_ = other.regular_;
    waitForRoom_ = other.waitForRoom_;
    unsynced_ = other.unsynced_;
    other.fd_ = -1;
  }
  return *this;
}

File File::open(std::string_view path, Mode mode, OpenOptions options) {
  io::FileSystem& fs = fileSystem();
  File file;
  file.path_ = std::string(path);
  const std::string& name = file.path_;
  const std::string absolute = absolutePath(name);
  // Inputs (the map's tables and memory file) may be symlinks that a user
  // made and are read through them; outputs never are.
  int fd = -1;
  int error = 0;
  switch (mode) {
    case Mode::Read: error = fs.open(name, kCommon | O_RDONLY, fd); break;
    case Mode::ReadWrite:
      error = fs.open(name, kCommon | O_RDWR | (io::isMadeOutput(absolute) ? O_NOFOLLOW : 0), fd);
      break;
    case Mode::Create: error = makeAnew(name, options.exclusive, fd); break;
    case Mode::CreateNew:
      error = fs.open(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, fd);
      break;
    case Mode::Append:
      error = fs.open(name, kCommon | O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW, fd);
      break;
    case Mode::Extend: error = fs.open(name, kCommon | O_RDWR | O_CREAT | O_NOFOLLOW, fd); break;
    case Mode::Folder: error = fs.open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC, fd); break;
  }
  NodeInfo info;
  if (error == 0) {
    error = fs.status({fd, name}, info);
    // An output is a regular file: an append is never written into a FIFO
    // or a device that holds the name.
    if (error == 0 && mode != Mode::Folder && info.kind == NodeKind::Directory) error = EISDIR;
    if (error == 0 && isOutput(mode) && info.kind != NodeKind::Regular) error = EINVAL;
    if (error == 0 && options.exclusive) error = fs.lock({fd, name});
    if (error != 0) {
      fs.close(fd);
      // A file made here a moment ago is empty, no table nor anything else:
      // it goes again.
      if (mode == Mode::Create || mode == Mode::CreateNew) fs.unlink(name);
    }
  }
  if (error != 0) {
    // What the name holds now is not known for sure any more.
    io::forgetContentAt(absolute);
    file.lastErrno_ = error;
    return file;
  }
  const bool madeAnew = mode == Mode::Create || mode == Mode::CreateNew;
  file.content_ = madeAnew ? io::madeAnewAt(absolute) : io::contentAt(absolute);
  if (mode == Mode::Append || mode == Mode::Extend) io::noteOutputAt(absolute);
  const bool writes = mode != Mode::Read && mode != Mode::Folder;
  if (writes && !madeAnew && !options.knownContent) file.content_->forget();
  file.waitForRoom_ = options.waitForRoom;
  file.fd_ = fd;
  file.regular_ = info.kind == NodeKind::Regular;
  return file;
}

bool File::failed(int error) const {
  lastErrno_ = error;
  if (content_) content_->forget();
  return false;
}

std::int64_t File::size() const {
  if (fd_ < 0) return -1;
  NodeInfo info;
  if (const int error = fileSystem().status({fd_, path_}, info)) {
    failed(error);
    return -1;
  }
  return info.size;
}

bool File::isFile(std::string_view path) const {
  io::FileSystem& fs = fileSystem();
  NodeInfo open, named;
  return fd_ >= 0 && fs.status({fd_, path_}, open) == 0 &&
         fs.status(path, /*followLink=*/true, named) == 0 && open.device == named.device &&
         open.inode == named.inode;
}

ReadResult File::readAt(std::int64_t offset, void* buffer, std::size_t n) const {
  ReadResult result;
  if (fd_ < 0) {
    result.error = EBADF;
    return result;
  }
  auto* out = static_cast<char*>(buffer);
  while (result.bytes < n) {
    std::size_t got = 0;
    result.error = fileSystem().read({fd_, path_}, offset + static_cast<std::int64_t>(result.bytes),
                                     out + result.bytes, n - result.bytes, got);
    if (result.error != 0) {
      failed(result.error);
      break;
    }
    if (got == 0) break;
    result.bytes += got;
  }
  return result;
}

ReadResult File::readExpected(std::int64_t offset, void* buffer, std::size_t n) const {
  const ReadResult result = readAt(offset, buffer, n);
  if (result.ok() && result.bytes < n && content_) content_->forget();
  return result;
}

bool File::writeWhole(std::int64_t offset, const void* buffer, std::size_t n) {
  if (fd_ < 0) return failed(EBADF);
  unsynced_ = true;
  const auto* in = static_cast<const char*>(buffer);
  io::RoomWatch room;
  for (std::size_t done = 0; done < n;) {
    const std::int64_t at = offset < 0 ? -1 : offset + static_cast<std::int64_t>(done);
    std::size_t put = 0;
    const int error = fileSystem().write({fd_, path_}, at, in + done, n - done, put);
    if (error != 0 && waitForRoom_ && room.mayComeFree(error)) continue;
    if (error != 0) return failed(error);
    if (put == 0) return failed(EIO);
    content_->changed();
    done += put;
  }
  return true;
}

bool File::writeAt(std::int64_t offset, const void* buffer, std::size_t n) {
  return writeWhole(std::max<std::int64_t>(offset, 0), buffer, n);
}

bool File::write(const void* buffer, std::size_t n) { return writeWhole(-1, buffer, n); }

bool File::copyFrom(const File& source, std::int64_t from, std::int64_t to, std::int64_t length) {
  if (fd_ < 0 || !source.isOpen() || length < 0) return failed(EBADF);
  unsynced_ = true;
  io::RoomWatch room;
  for (std::int64_t done = 0; done < length;) {
    // At most 1 GiB a call, which every kernel takes whole.
    const auto chunk = static_cast<std::size_t>(std::min<std::int64_t>(length - done, 1 << 30));
    std::size_t copied = 0;
    const int error = fileSystem().copy({source.fd_, source.path_}, from + done, {fd_, path_},
                                        to + done, chunk, copied);
    if (error != 0 && waitForRoom_ && room.mayComeFree(error)) continue;
    if (error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
        error == EBADF)
      return copyThroughMemory(source, from + done, to + done, length - done);
    if (error != 0) return failed(error);
    if (copied == 0) return failed(EIO);  // the source ends here
    content_->changed();
    done += static_cast<std::int64_t>(copied);
  }
  return true;
}

bool File::copyThroughMemory(const File& source, std::int64_t from, std::int64_t to,
                             std::int64_t length) {
  std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(length, 1 << 20)));
  for (std::int64_t done = 0; done < length;) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(length - done, static_cast<std::int64_t>(buffer.size())));
    const ReadResult got = source.readAt(from + done, buffer.data(), want);
    if (!got.ok()) return failed(got.error);
    if (got.bytes == 0) return failed(EIO);  // the source ends here
    if (!writeWhole(to + done, buffer.data(), got.bytes)) return false;
    done += static_cast<std::int64_t>(got.bytes);
  }
  return true;
}

bool File::truncate(std::int64_t size) {
  if (fd_ < 0) return failed(EBADF);
  unsynced_ = true;
  io::RoomWatch room;
  for (;;) {
    const int error = fileSystem().truncate({fd_, path_}, size);
    if (error == 0) break;
    if (!(waitForRoom_ && room.mayComeFree(error))) return failed(error);
  }
  content_->changed();
  return true;
}

bool File::sync() {
  if (fd_ < 0) return failed(EBADF);
  if (!unsynced_) return true;
  if (const int error = fileSystem().sync({fd_, path_})) return failed(error);
  unsynced_ = false;
  return true;
}

void File::close() {
  if (fd_ >= 0) fileSystem().close(fd_);
  fd_ = -1;
}

bool File::setAside(std::int64_t offset, std::int64_t length) {
  if (fd_ < 0 || length <= 0) return false;
  io::RoomWatch room;
  for (;;) {
    const int error = fileSystem().reserve({fd_, path_}, offset, length);
    if (error == 0) return true;
    // Not a failure of the file: the bytes are written at once instead.
    if (!(waitForRoom_ && room.mayComeFree(error))) {
      lastErrno_ = error;
      return false;
    }
  }
}

void File::forgetContent() const {
  if (content_) content_->forget();
}

std::string systemReason(int error) {
  if (error == EWOULDBLOCK) return "locked by another process";
  std::string text = std::strerror(error);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

bool fileExists(std::string_view name) {
  NodeInfo info;
  const int error = fileSystem().status(name, /*followLink=*/true, info);
  if (error == 0) return info.kind != NodeKind::Directory;
  return error != ENOENT && error != ENOTDIR;
}

bool isPlainFile(std::string_view name) {
  NodeInfo info;
  return fileSystem().status(name, /*followLink=*/false, info) == 0 &&
         info.kind == NodeKind::Regular;
}

std::int64_t fileSize(std::string_view name) {
  NodeInfo info;
  if (fileSystem().status(name, /*followLink=*/true, info) != 0) return -1;
  return info.size;
}

int renameFile(std::string_view from, std::string_view to, bool exchange) {
  const std::string fromPath = absolutePath(from), toPath = absolutePath(to);
  const int error = fileSystem().rename(from, to, exchange);
  // Whatever the rename did, neither name holds a file known as it was.
  io::forgetContentAt(fromPath);
  if (error == 0)
    io::madeAnewAt(toPath);
  else
    io::forgetContentAt(toPath);
  return error;
}

int unlinkName(std::string_view name) {
  io::forgetContentAt(absolutePath(name));
  return fileSystem().unlink(name);
}

bool removeFile(std::string_view name, int* errorOut) {
  io::FileSystem& fs = fileSystem();
  const std::string path(name);
  io::forgetContentAt(absolutePath(path));
  // A large regular file of one name is opened first, so that its last
  // close, which frees its blocks, can go to a thread of its own. A symbolic
  // link is never followed.
  int fd = -1;
  NodeInfo info;
  int error = fs.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, fd);
  if (error == 0) {
    if (fs.status({fd, path}, info) == 0 && info.kind == NodeKind::Regular) {
      error = unlinkOpen(path, fd, info);
    } else {
      fs.close(fd);
      fd = -1;
    }
  }
  if (fd < 0) error = fs.unlink(path);
  if (errorOut) *errorOut = error;
  return error == 0;
}

}  // namespace platform
