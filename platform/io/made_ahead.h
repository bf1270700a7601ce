// A file made ahead of its turn: while one output is written, a copy that a
// later step would make of it (with a few bytes in front) is written beside
// it under a temporary name, on another thread, so that the later step only
// has to give it its name. Whatever goes wrong with it, it is given up: the
// temporary file is removed and the later step is done as always.
//
// The temporary file never outlives the process: every end removes it
// (process.h), and a write of another file that finds the disk full first
// takes its room back (room.h). Its own writes never wait for room: a full
// disk gives it up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/io/file.h"
#include "platform/io/room.h"

namespace platform {

class MadeAhead final : private io::RoomHolder {
 public:
  // Makes the temporary file `name` (in the current directory, next to the
  // output it will become) holding `head`. Null when it cannot be made: the
  // name is taken (a user's file is never touched) or the disk refuses.
  static std::unique_ptr<MadeAhead> start(std::string_view name, std::string_view head);
  // Makes the temporary file `name` a copy of the file `source` as it is
  // now, made by the kernel on a thread of its own. Null as start(), and
  // when the run does not know `source` to hold what it wrote
  // (written_marks.h).
  static std::unique_ptr<MadeAhead> startCopy(std::string_view name, std::string_view source);
  ~MadeAhead();  // waits for a copy; removes the temporary file unless it was taken
  MadeAhead(const MadeAhead&) = delete;
  MadeAhead& operator=(const MadeAhead&) = delete;

  // Writes n bytes after what the file holds; a failed write gives the file
  // up. Called from one thread at a time.
  void append(const char* bytes, std::size_t n);
  // True while every write succeeded and the file was not given up. For a
  // copy: once it is done, when it is whole and its source still is as it
  // was when it began (the same size, written mark and changes).
  bool sound();
  // Writes n bytes at offset and cuts the file to `size` bytes; a failure
  // gives the file up.
  void rewrite(std::int64_t offset, const void* bytes, std::size_t n, std::int64_t size);
  // The bytes written after the head.
  std::int64_t bodySize();

  // Puts the file at `target`, which the caller has just deleted or made
  // anew, as a new output of its own (its written mark is new). False,
  // with the temporary file removed, when the file was not sound or the
  // name cannot be taken (a directory holds it).
  bool takeAs(std::string_view target);

 private:
  MadeAhead(File file, int endSlot, std::int64_t headSize);
  void copy(std::int64_t length);
  void giveBackRoom() override;
  void giveUpLocked();

  std::mutex lock_;
  File file_;
  int endSlot_;  // its place among the files every end removes
  std::int64_t headSize_;
  std::int64_t size_;
  bool givenUp_ = false;
  // A copy: its source, as it was when it began, and the copying thread.
  File source_;
  std::uint64_t sourceMark_ = 0;
  std::uint64_t sourceChanges_ = 0;
  std::int64_t sourceSize_ = -1;
  bool copiedWhole_ = false;
  std::thread copier_;
};

}  // namespace platform
