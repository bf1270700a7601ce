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
    Create,      // made anew (emptied when it exists), read and write
    Append,      // created when missing, every write at its end
    Extend,      // created when missing, kept as it is, read and write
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

  std::int64_t size() const;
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

 private:
  bool copyThroughBuffer(const File& source, std::int64_t from, std::int64_t to,
                         std::int64_t length);
  int fd_ = -1;
  std::string path_;
  mutable int lastErrno_ = 0;
  bool unsynced_ = false;  // written since the open or the last sync
};

// Fault injection for tests: the n-th write from now on (1 = the next one)
// fails with errno `error`; 0 switches it off. A copy of several blocks
// counts one write per block.
namespace faults {
void failWrite(long nth, int error);
void reset();
long writesSeen();
// The path of the file whose write was failed ("" until one was).
const std::string& failedPath();
}  // namespace faults

bool fileExists(std::string_view name);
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
