/*
 * Tracks room on the disk that may come free: closes running on detached threads, counted by
 * PendingReleases, and registered RoomHolders, counted whenever they give room back. A RoomWatch
 * records the give-back count at its start. On a full-disk error it asks every holder to give
 * back, then reports whether the count moved or pending closes were waited out.
 */
#include "platform/io/room.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/io/file_system.h"

namespace platform::io {

namespace {

// The closes under way. Never destroyed: a close may still be under way on
// its thread when the process returns from main.
class PendingReleases {
 public:
  void begin() {
    const std::lock_guard guard(lock_);
    ++pending_;
  }
  void end() {
    const std::lock_guard guard(lock_);
    if (--pending_ == 0) freed_.notify_all();
  }
  bool waitForAll() {
    std::unique_lock guard(lock_);
    // With no close pending there is nothing to wait for, so the caller learns that retrying would
    // meet the same full disk.
    if (pending_ == 0) return false;
    freed_.wait(guard, [this] { return pending_ == 0; });
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable freed_;
  int pending_ = 0;
};

PendingReleases& pendingReleases() {
  // Heap-allocated and never freed, so a detached close that ends after main returns still finds
  // it.
  static auto* releases = new PendingReleases;
  return *releases;
}

struct Holders {
  std::mutex lock;
  std::vector<RoomHolder*> holders;
};

Holders& holders() {
  static auto* instance = new Holders;
  return *instance;
}

std::atomic<std::uint64_t> roomGivenBack{0};

}  // namespace

void closeAside(int fd) {
  FileSystem& files = fileSystem();
  // Counted before the thread starts, so waitForAll cannot see zero while this close is still to
  // come.
  pendingReleases().begin();
  try {
    std::thread([&files, fd] {
      files.close(fd);
      pendingReleases().end();
    }).detach();
  } catch (const std::system_error&) {
    files.close(fd);
    pendingReleases().end();
  }
}

bool waitForReleases() { return pendingReleases().waitForAll(); }

void holdRoom(RoomHolder& holder) {
  const std::lock_guard guard(holders().lock);
  holders().holders.push_back(&holder);
}

void releaseRoomHolder(RoomHolder& holder) {
  Holders& all = holders();
  const std::lock_guard guard(all.lock);
  all.holders.erase(std::remove(all.holders.begin(), all.holders.end(), &holder),
                    all.holders.end());
}

void noteRoomGivenBack() { roomGivenBack.fetch_add(1); }

RoomWatch::RoomWatch() : givenBack_(roomGivenBack.load()) {}

bool RoomWatch::mayComeFree(int error) {
  if (error != ENOSPC && error != EDQUOT) return false;
  {
    Holders& all = holders();
    const std::lock_guard guard(all.lock);
    // Every holder is called with the list locked, so none can leave the list during its call.
    for (RoomHolder* holder : all.holders) holder->giveBackRoom();
  }
  const std::uint64_t givenBack = roomGivenBack.load();
  // If the watch began at 3 and a holder has since given back, the count reads 4 and the method
  // returns true. It also moves the mark to 4, so a second failure on the same watch needs a fresh
  // give-back.
  if (givenBack != givenBack_) {
    givenBack_ = givenBack;
    return true;
  }
  return waitForReleases();
}

}  // namespace platform::io
