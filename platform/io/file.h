// An open file of the runtime: every read and write of a table, an index, a
// text channel or a copy goes through one, and every File operation is one
// or more operations of the file system in use (file_system.h). Failures
// come back as values with the system's error number; a failed or short
// write is never taken for a whole one, and a failed read never for data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/io/names.h"

namespace platform {

namespace io {
struct Content;
}

struct OpenOptions {
  // An advisory lock is taken; the open fails when another process holds
  // one (EWOULDBLOCK).
  bool exclusive = false;
  // The handle's writes are what the run means the file to hold (a table's
  // records): they keep the file's written mark (written_marks.h). Writes
  // through any other handle opened for writing an existing file take it
  // away. Files made anew always write known content.
  bool knownContent = false;
  // A write that finds the disk full waits for room that may come free
  // (room.h) before it fails. Off for a file made ahead of its turn, which
  // gives itself up instead.
  bool waitForRoom = true;
};

struct ReadResult {
  std::size_t bytes = 0;  // read before the end of the file or the error
  int error = 0;          // the system's error number; 0: none
  bool ok() const { return error == 0; }
};

class File {
 public:
  enum class Mode {
    Read,        // existing file, read only
    ReadWrite,   // existing file, read and write
    Create,      // made anew as a regular file, read and write; whatever held
                 // the name (a symlink, an old file) is replaced, not written
    CreateNew,   // made as a regular file, read and write, when nothing holds
                 // the name; else EEXIST and nothing touched
    Append,      // created when missing, every write at its end; never
                 // through a symlink, never into anything but a regular file
    Extend,      // as Append, but writes go where they are asked to: the
                 // kernel copy refuses a file opened for appending
    Folder,      // an existing directory, for its lock alone
  };

  File() = default;
  ~File();  // closes the descriptor; writes nothing
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens the file; check isOpen(), and lastErrno() when it is not.
  static File open(std::string_view path, Mode mode, OpenOptions options = {});

  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  // The error number of the last failed operation (0: none failed).
  int lastErrno() const { return lastErrno_; }
  // False for a FIFO, a device or a socket opened as an input.
  bool isRegular() const { return regular_; }

  // -1 when it cannot be told (lastErrno() says why).
  std::int64_t size() const;
  // True when `path` names the very file that is open here.
  bool isFile(std::string_view path) const;

  // Reads up to n bytes at offset: fewer with no error where the file ends.
  ReadResult readAt(std::int64_t offset, void* buffer, std::size_t n) const;
  // Reads n bytes at offset that the file should hold (records, a header):
  // when it ends before them, it no longer holds what was written to it, and
  // its written mark goes.
  ReadResult readExpected(std::int64_t offset, void* buffer, std::size_t n) const;
  // Writes all n bytes, or fails; a failure is never silent for the caller.
  bool writeAt(std::int64_t offset, const void* buffer, std::size_t n);
  bool write(const void* buffer, std::size_t n);  // at the current position
  // Copies `length` bytes of `source` from offset `from` to offset `to` of
  // this file, in the kernel where it can, else through memory. False on a
  // failure (the bytes before it are in place), or when the source ends
  // before `length` bytes (EIO).
  bool copyFrom(const File& source, std::int64_t from, std::int64_t to, std::int64_t length);
  bool truncate(std::int64_t size);
  // Hands what was written through this File since it was opened or last
  // synced to the disk; nothing to do when nothing was written.
  bool sync();
  void close();
  // Sets aside the `length` bytes at `offset` for writes that come later,
  // without changing the file's size, so that a full disk is met here
  // rather than by those writes. False, with nothing set aside, when the
  // file system refuses (no room, no support): the caller then writes the
  // bytes at once and meets whatever the disk says there.
  bool setAside(std::int64_t offset, std::int64_t length);
  // What was stored is not what the run asked to store (a field write that
  // failed): the file's written mark goes.
  void forgetContent() const;

 private:
  // Notes a failed operation: false, for the caller to return.
  bool failed(int error) const;
  bool writeWhole(std::int64_t offset, const void* buffer, std::size_t n);
  bool copyThroughMemory(const File& source, std::int64_t from, std::int64_t to,
                         std::int64_t length);

  int fd_ = -1;
  std::string path_;
  std::shared_ptr<io::Content> content_;  // the written mark's state
  mutable int lastErrno_ = 0;
  bool regular_ = false;
  bool waitForRoom_ = true;
  bool unsynced_ = false;  // written since the open or the last sync
};

// Why a file operation failed, for an alert: the system's text for `error`
// with its first letter in lower case ("no such file or directory"), and
// "locked by another process" for a lock that another process holds.
std::string systemReason(int error);

// True when the name is there and is not a directory; also when it cannot be
// told (an error other than "no such file"), so that the open that follows
// meets the error and reports it rather than take the file for missing.
bool fileExists(std::string_view name);
// True when the name itself is a regular file: not a symlink, whatever it
// points to.
bool isPlainFile(std::string_view name);
std::int64_t fileSize(std::string_view name);  // -1 when it does not exist
// Gives the file at `from` the name `to`, which it replaces; with `exchange`
// the two names swap their files. The file now at `to` counts as made anew
// there (written_marks.h). The error number, 0 when it was done.
int renameFile(std::string_view from, std::string_view to, bool exchange = false);

}  // namespace platform
