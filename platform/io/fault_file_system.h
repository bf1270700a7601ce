// A file system for tests that counts every operation and fails the chosen
// one: the k-th from the moment it is armed, of all operations or of one
// kind, with the error number a failing disk would give (EIO, ENOSPC, EFBIG,
// EACCES, ...). Everything else passes to the file system below it. In
// the spirit of SQLite's test VFS and of LevelDB's fault-injecting Env: the
// run takes the paths it always takes, and one of its operations fails.
#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <string>

#include "platform/io/file_system.h"

namespace platform::io {

class FaultFileSystem final : public FileSystem {
 public:
  explicit FaultFileSystem(FileSystem& below) : below_(below) {}

  // The k-th operation from now on (1: the next one), of kind `kind` or of
  // any kind without it, fails with `error`; one failure, then none.
  // Counting starts anew.
  void failAt(long k, int error, std::optional<Op> kind = std::nullopt);
  // No failure armed or noted, every count back to 0.
  void reset();
  // The operations since the last reset or failAt, of all kinds or of one.
  long count() const;
  long count(Op kind) const;

  struct Failure {
    Op op;
    std::string path;  // the file or folder that the operation met
    int error;
  };
  // The operation that was failed, once one was.
  std::optional<Failure> failure() const;

  int open(std::string_view path, int flags, int& fd) override;
  void close(int fd) override { below_.close(fd); }
  int status(std::string_view path, bool followLink, NodeInfo& info) override;
  int status(Opened file, NodeInfo& info) override;
  int lock(Opened file) override;
  int read(Opened file, std::int64_t offset, void* into, std::size_t n,
           std::size_t& done) override;
  int write(Opened file, std::int64_t offset, const void* from, std::size_t n,
            std::size_t& done) override;
  int copy(Opened from, std::int64_t fromOffset, Opened to, std::int64_t toOffset,
           std::size_t n, std::size_t& done) override;
  int reserve(Opened file, std::int64_t offset, std::int64_t length) override;
  int truncate(Opened file, std::int64_t size) override;
  int sync(Opened file) override;
  int rename(std::string_view from, std::string_view to, bool exchange) override;
  int unlink(std::string_view path) override;
  int list(std::string_view folder, std::vector<std::string>& names) override;

 private:
  // Counts one operation on `path`; its error number when it is the one to
  // fail, else 0.
  int injected(Op op, std::string_view path);

  FileSystem& below_;
  mutable std::mutex lock_;
  long seen_ = 0;
  std::array<long, kOpKinds> seenOf_{};
  long failAt_ = 0;  // 0: none armed
  std::optional<Op> failKind_;
  int failError_ = 0;
  std::optional<Failure> failure_;
};

}  // namespace platform::io
