#include "platform/io/made_ahead.h"

#include <algorithm>
#include <system_error>

#include "platform/io/deletion.h"
#include "platform/io/written_marks.h"
#include "platform/process.h"

namespace platform {

namespace {

// What became of a file given its name.
enum class Placed {
  No,           // still under its temporary name
  Yes,
  OldFileLeft,  // named; the file it replaced is left under the temporary name
};

// Gives the file at `from` the name `to`. A rename over an existing file
// makes ext4 write the renamed file's data to the disk at once (its guard
// for programs that replace a file without syncing it): a tenth of a second
// for 240 MB. When a regular file holds `to` (the table that the copy has
// just made with its header), the two names are exchanged instead and the
// old file, now under `from`, is removed.
Placed putInPlace(const std::string& from, const std::string& to) {
  if (isPlainFile(to) && renameFile(from, to, /*exchange=*/true) == 0)
    return unlinkName(from) == 0 ? Placed::Yes : Placed::OldFileLeft;
  return renameFile(from, to) == 0 ? Placed::Yes : Placed::No;
}

}  // namespace

std::unique_ptr<MadeAhead> MadeAhead::start(std::string_view name, std::string_view head) {
  File file;
  int slot = -1;
  {
    // A break between the making and the noting would leave the file.
    DeferBreaks deferred;
    slot = reserveEndRemoval(name);
    if (slot < 0) return nullptr;
    file = File::open(name, File::Mode::CreateNew, {.waitForRoom = false});
    if (!file.isOpen()) {
      keepAtEnd(slot);
      return nullptr;
    }
    removeAtEveryEnd(slot);
  }
  const auto headSize = static_cast<std::int64_t>(head.size());
  std::unique_ptr<MadeAhead> made(new MadeAhead(std::move(file), slot, headSize));
  if (!made->file_.writeAt(0, head.data(), head.size())) return nullptr;  // given up, removed
  return made;
}

std::unique_ptr<MadeAhead> MadeAhead::startCopy(std::string_view name, std::string_view source) {
  const std::uint64_t sourceMark = writtenMark(source);
  if (sourceMark == 0) return nullptr;
  File in = File::open(source, File::Mode::Read);
  const std::int64_t sourceSize = in.size();
  if (sourceSize < 0) return nullptr;
  std::unique_ptr<MadeAhead> made = start(name, "");
  if (!made) return nullptr;
  made->source_ = std::move(in);
  made->sourceMark_ = sourceMark;
  made->sourceChanges_ = changeCount(source);
  made->sourceSize_ = sourceSize;
  MadeAhead* file = made.get();
  try {
    made->copier_ = std::thread([file, sourceSize] { file->copy(sourceSize); });
  } catch (const std::system_error&) {
    return nullptr;
  }
  return made;
}

// The copy goes in pieces, so that a file given up meanwhile (its room
// wanted by a write that found the disk full) stops it soon.
void MadeAhead::copy(std::int64_t length) {
  constexpr std::int64_t kPiece = std::int64_t{16} << 20;
  for (std::int64_t from = 0; from < length;) {
    const std::lock_guard guard(lock_);
    if (givenUp_) return;
    const std::int64_t piece = std::min(kPiece, length - from);
    if (!file_.copyFrom(source_, from, from, piece)) return giveUpLocked();
    from += piece;
    size_ = from;
  }
  const std::lock_guard guard(lock_);
  copiedWhole_ = !givenUp_ && size_ == length;
  source_.close();
}

MadeAhead::MadeAhead(File file, int endSlot, std::int64_t headSize)
    : file_(std::move(file)), endSlot_(endSlot), headSize_(headSize), size_(headSize) {
  io::holdRoom(*this);
}

MadeAhead::~MadeAhead() {
  if (copier_.joinable()) copier_.join();
  io::releaseRoomHolder(*this);
  const std::lock_guard guard(lock_);
  if (!givenUp_) giveUpLocked();
}

void MadeAhead::append(const char* bytes, std::size_t n) {
  const std::lock_guard guard(lock_);
  if (givenUp_) return;
  if (!file_.writeAt(size_, bytes, n)) return giveUpLocked();
  size_ += static_cast<std::int64_t>(n);
}

bool MadeAhead::sound() {
  if (copier_.joinable()) copier_.join();
  const std::lock_guard guard(lock_);
  if (!givenUp_ && sourceSize_ >= 0) {
    const std::string& source = source_.path();
    if (!copiedWhole_ || writtenMark(source) != sourceMark_ ||
        changeCount(source) != sourceChanges_ || fileSize(source) != sourceSize_)
      giveUpLocked();
  }
  return !givenUp_;
}

void MadeAhead::rewrite(std::int64_t offset, const void* bytes, std::size_t n, std::int64_t size) {
  const std::lock_guard guard(lock_);
  if (givenUp_) return;
  if (!file_.writeAt(offset, bytes, n) || !file_.truncate(size)) return giveUpLocked();
  size_ = size;
}

std::int64_t MadeAhead::bodySize() {
  const std::lock_guard guard(lock_);
  return size_ - headSize_;
}

void MadeAhead::giveBackRoom() {
  const std::lock_guard guard(lock_);
  if (!givenUp_) giveUpLocked();
}

// The blocks are freed at once (the truncation), since a full disk may be
// waiting for them; then the name goes.
void MadeAhead::giveUpLocked() {
  givenUp_ = true;
  if (!file_.isOpen()) return;
  // Freed by the close below all the same, once the name is gone.
  file_.truncate(0);
  if (unlinkName(file_.path()) == 0) keepAtEnd(endSlot_);
  file_.close();
  io::noteRoomGivenBack();
}

bool MadeAhead::takeAs(std::string_view target) {
  if (copier_.joinable()) copier_.join();
  const std::lock_guard guard(lock_);
  if (givenUp_) return false;
  const Placed placed = putInPlace(file_.path(), std::string(target));
  if (placed == Placed::No) {
    giveUpLocked();
    return false;
  }
  // The end of the process removes what is left under the temporary name.
  if (placed == Placed::Yes) keepAtEnd(endSlot_);
  givenUp_ = true;  // nothing of it is ours to remove any more
  file_.close();
  return true;
}

}  // namespace platform
