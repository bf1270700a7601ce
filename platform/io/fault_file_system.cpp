/*
 * Wraps another file system and passes each operation through once injected has counted it and
 * decided whether this one fails instead. All counting and arming state sits behind one mutex, so
 * calls from several threads each get a distinct number. failAt arms one failure and restarts the
 * counts. The first operation that reaches the armed number returns the error, disarms, and
 * records the operation it met, so later calls pass through again.
 */
#include "platform/io/fault_file_system.h"

namespace platform::io {

void FaultFileSystem::failAt(long k, int error, std::optional<Op> kind) {
  const std::lock_guard guard(lock_);
  // Counts restart here so that k is measured from the moment of arming, not from the start of the
  // run.
  seen_ = 0;
  seenOf_ = {};
  failAt_ = k;
  failKind_ = kind;
  failError_ = error;
  failure_.reset();
}

// A zero k disarms, since injected treats a failAt_ of 0 as nothing armed.
void FaultFileSystem::reset() { failAt(0, 0); }

long FaultFileSystem::count() const {
  const std::lock_guard guard(lock_);
  return seen_;
}

long FaultFileSystem::count(Op kind) const {
  const std::lock_guard guard(lock_);
  return seenOf_[static_cast<std::size_t>(kind)];
}

std::optional<FaultFileSystem::Failure> FaultFileSystem::failure() const {
  const std::lock_guard guard(lock_);
  return failure_;
}

int FaultFileSystem::injected(Op op, std::string_view path) {
  const std::lock_guard guard(lock_);
  ++seen_;
  // Both counts rise on every call, armed or not, so count() reports all traffic. With a kind, k
  // is matched against that kind's count: failAt(2, EIO, Op::Write) fails the second write
  // whatever else ran between. Without a kind, k is matched against the total.
  const long nth = ++seenOf_[static_cast<std::size_t>(op)];
  if (failAt_ == 0 || (failKind_ && *failKind_ != op)) return 0;
  if ((failKind_ ? nth : seen_) != failAt_) return 0;
  // Disarming before the return gives exactly one failure per arming.
  failAt_ = 0;
  failure_ = Failure{op, std::string(path), failError_};
  return failError_;
}

int FaultFileSystem::open(std::string_view path, int flags, int& fd) {
  if (const int error = injected(Op::Open, path)) return error;
  return below_.open(path, flags, fd);
}

int FaultFileSystem::status(std::string_view path, bool followLink, NodeInfo& info) {
  if (const int error = injected(Op::Status, path)) return error;
  return below_.status(path, followLink, info);
}

int FaultFileSystem::status(Opened file, NodeInfo& info) {
  if (const int error = injected(Op::Status, file.path)) return error;
  return below_.status(file, info);
}

int FaultFileSystem::lock(Opened file) {
  if (const int error = injected(Op::Lock, file.path)) return error;
  return below_.lock(file);
}

int FaultFileSystem::read(Opened file, std::int64_t offset, void* into, std::size_t n,
                          std::size_t& done) {
  // done is cleared first so that a failed call never reports bytes it did not move.
  done = 0;
  if (const int error = injected(Op::Read, file.path)) return error;
  return below_.read(file, offset, into, n, done);
}

int FaultFileSystem::write(Opened file, std::int64_t offset, const void* from, std::size_t n,
                           std::size_t& done) {
  done = 0;
  if (const int error = injected(Op::Write, file.path)) return error;
  return below_.write(file, offset, from, n, done);
}

int FaultFileSystem::copy(Opened from, std::int64_t fromOffset, Opened to,
                          std::int64_t toOffset, std::size_t n, std::size_t& done) {
  done = 0;
  // A copy is charged to its destination path, as a rename is to its new name.
  if (const int error = injected(Op::Copy, to.path)) return error;
  return below_.copy(from, fromOffset, to, toOffset, n, done);
}

int FaultFileSystem::reserve(Opened file, std::int64_t offset, std::int64_t length) {
  if (const int error = injected(Op::Reserve, file.path)) return error;
  return below_.reserve(file, offset, length);
}

int FaultFileSystem::truncate(Opened file, std::int64_t size) {
  if (const int error = injected(Op::Truncate, file.path)) return error;
  return below_.truncate(file, size);
}

int FaultFileSystem::sync(Opened file) {
  if (const int error = injected(Op::Sync, file.path)) return error;
  return below_.sync(file);
}

int FaultFileSystem::rename(std::string_view from, std::string_view to, bool exchange) {
  if (const int error = injected(Op::Rename, to)) return error;
  return below_.rename(from, to, exchange);
}

int FaultFileSystem::unlink(std::string_view path) {
  if (const int error = injected(Op::Unlink, path)) return error;
  return below_.unlink(path);
}

int FaultFileSystem::list(std::string_view folder, std::vector<std::string>& names) {
  if (const int error = injected(Op::List, folder)) return error;
  return below_.list(folder, names);
}

}  // namespace platform::io
