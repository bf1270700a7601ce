// Files on disk. Every read and write of the runtime goes through File, which
// is also the seam where tests make the n-th write fail (disk full, I/O
// error) to check that no failed write passes for a successful one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class File {
 public:
  enum class Mode {
    Read,        // existing file, read only
    ReadWrite,   // existing file, read and write
    Create,      // made anew as a regular file, read and write; whatever held
                 // the name (a symlink, an old file) is replaced, not written
    Append,      // created when missing, every write at its end; never
                 // through a symlink, never into anything but a regular file
    Extend,      // as Append, but writes go where they are asked to: the
                 // kernel copy refuses a file opened for appending
  };

  File() = default;
  ~File();  // closes the descriptor; writes nothing
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens the file; check isOpen(). With `exclusive` an advisory lock is
  // taken, and the open fails when another process holds one.
  static File open(std::string_view path, Mode mode, bool exclusive = false);

  bool isOpen() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  int lastErrno() const { return lastErrno_; }
  // False for a FIFO, a device or a socket opened as an input.
  bool isRegular() const { return regular_; }

  std::int64_t size() const;
  // True when `path` names the very file that is open here.
  bool isFile(std::string_view path) const;
  // Reads up to n bytes at offset; returns how many were read (fewer at the
  // end of the file or on an error).
  std::size_t readAt(std::int64_t offset, void* buffer, std::size_t n) const;
  // Reads up to n bytes at the current position.
  std::size_t read(void* buffer, std::size_t n);
  // Writes all n bytes, or fails. A failure is never silent for the caller.
  bool writeAt(std::int64_t offset, const void* buffer, std::size_t n);
  bool write(const void* buffer, std::size_t n);  // at the current position
  // Copies `length` bytes of `source` from offset `from` to offset `to` of
  // this file, in the kernel where it can (copy_file_range), else through a
  // buffer. Each `block` bytes count as one write for the fault seam, and a
  // failed block stops the copy with the blocks before it in place. False
  // on a failure, or when the source ends before `length` bytes.
  bool copyFrom(const File& source, std::int64_t from, std::int64_t to, std::int64_t length,
                std::size_t block);
  bool truncate(std::int64_t size);
  // Hands what was written through this File since it was opened or last
  // synced to the disk; nothing to do when nothing was written.
  bool sync();
  void close();
  // Sets aside the `length` bytes at `offset` for writes that come later
  // (writeSetAside), without changing the file's size, so that a full disk
  // is met here rather than by those writes; counts now, for the fault
  // seam, the `writes` writes that making those bytes at once would cost.
  // False, with nothing set aside or counted, when the file system refuses
  // (no room, no support) or a test has armed the seam: the caller then
  // writes the bytes at once.
  bool setAside(std::int64_t offset, std::int64_t length, long writes);
  // Writes all n bytes into room that setAside gave, or fails like
  // writeAt. Not counted by the seam: setAside counted them.
  bool writeSetAside(std::int64_t offset, const void* buffer, std::size_t n);

 private:
  // Notes a failed write (or truncation): false, for the caller to return.
  bool noteWriteFailure(int error);
  bool copyThroughBuffer(const File& source, std::int64_t from, std::int64_t to,
                         std::int64_t length);

  int fd_ = -1;
  std::string path_;
  mutable int lastErrno_ = 0;
  bool regular_ = false;
  bool unsynced_ = false;  // written since the open or the last sync
};

// A run starts with no outputs of its own: the names that an earlier run in
// this process made may be inputs now, and inputs may be symlinks.
void forgetMadeOutputs();

// Fault injection for tests: the n-th write from now on (1 = the next one)
// fails with errno `error`; 0 switches it off. A copy of several blocks
// counts one write per block.
namespace faults {
void failWrite(long nth, int error);
void reset();
long writesSeen();
// True while a write is set to fail: a test counts the writes, so no write
// may be added or left out (a step done ahead of its turn waits its turn).
bool armed();
// Counts n writes that a faster way of making the same bytes stood in for,
// so that a run counts the writes that the failures may be set on.
void countWrites(long n);
// The path of the file whose write was failed ("" until one was).
const std::string& failedPath();
}  // namespace faults

// Why a file operation failed, for an alert: the system's text for `error`
// with its first letter in lower case ("no such file or directory"), and
// "locked by another process" for a lock that another process holds.
std::string systemReason(int error);
// Whether a file still holds exactly what this process wrote to it. Making a
// file anew (Mode::Create) gives it a mark, a number never given before. The
// mark is taken away when a write to the file fails, when a read of its
// records comes back short, when an alert about the file or its records is
// raised (and answered with Ignore), and when the file is named for deletion
// or replaced. A caller that notes the mark right after making a file knows,
// while the file's mark is still that one, that the file holds what was
// written to it since.
std::uint64_t writtenMark(std::string_view name);  // 0: none
void dropWrittenMark(std::string_view name);
// A file that was put at `name` whole (renamed there) counts as made anew
// there: a new mark, and the name is one of the run's outputs.
void noteMadeAnew(std::string_view name);

bool fileExists(std::string_view name);
// True when the name itself is a regular file: not a symlink, whatever it
// points to.
bool isPlainFile(std::string_view name);
std::int64_t fileSize(std::string_view name);  // -1 when it does not exist
// Deletes one file, or every file of the current directory that matches a
// pattern when the name holds "*", "?" or "[" ("[" opens a set of characters).
// Silent on every failure. The name is gone when this returns; the blocks of
// a large file are freed by a thread of its own, off the caller's way.
void deleteFile(std::string_view nameOrPattern);
// Deletes one file by name (never what a symbolic link points to), the
// blocks of a large file freed off the caller's way like deleteFile's.
// False, with errno, when the name stays.
bool removeFile(std::string_view name);
// Whole-name match of a deletion pattern.
bool matchesPattern(std::string_view pattern, std::string_view name);
// The name with `extension` (".dbf") added when it has none (no "." after its
// last directory separator).
std::string withDefaultExtension(std::string_view name, std::string_view extension);
// The name after its last directory separator ("/" or a backslash).
std::string_view withoutDirectory(std::string_view name);
// The name without its extension (from the last "." after its last
// directory separator), or the whole name when it has none.
std::string_view withoutExtension(std::string_view name);

}  // namespace platform
