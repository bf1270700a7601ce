// Room on the disk that may come free while the run writes: the blocks of
// old files whose names are gone, freed by closes on threads of their own
// (freeing a large file costs its last close a good part of a second on a
// disk with discard), and the files that the run makes ahead of their turn,
// which give their room back when another write finds the disk full. A run
// that replaces its old files must fit wherever a run that freed them first
// would.
#pragma once

#include <cstdint>

namespace platform::io {

// Closes `fd`, the last descriptor of a file whose name is gone, on a thread
// of its own, so that freeing its blocks costs the caller nothing.
void closeAside(int fd);
// Waits until every close handed to closeAside is done; false when none was
// pending, so that a write that failed for want of room would fail again.
bool waitForReleases();

// Something that holds room it can give back at once: a file made ahead.
class RoomHolder {
 public:
  virtual void giveBackRoom() = 0;

 protected:
  ~RoomHolder() = default;
};
void holdRoom(RoomHolder& holder);
void releaseRoomHolder(RoomHolder& holder);
// Counts one giving back of room, whoever asked for it.
void noteRoomGivenBack();

// Watches one write, truncation or reservation: when it fails for want of
// room (ENOSPC, EDQUOT), every holder gives its room back, and mayComeFree
// says whether trying again may succeed: room was given back since the
// watch began, or blocks still being freed are free now.
class RoomWatch {
 public:
  RoomWatch();
  bool mayComeFree(int error);

 private:
  std::uint64_t givenBack_;
};

}  // namespace platform::io
