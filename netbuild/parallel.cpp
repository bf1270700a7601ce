#include "netbuild/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace netbuild {

namespace {

// Four at most: the run's writing threads and the kernel's copies want
// cores of their own.
constexpr int kDefaultMostThreads = 4;

std::atomic<int> chosenThreads{0};
std::atomic<std::size_t> chosenGrain{0};

}  // namespace

int workerThreads() {
  const int chosen = chosenThreads.load(std::memory_order_relaxed);
  if (chosen > 0) return chosen;
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, kDefaultMostThreads);
}

void setWorkerThreads(int threads, std::size_t grain) {
  chosenThreads.store(std::max(threads, 0), std::memory_order_relaxed);
  chosenGrain.store(grain, std::memory_order_relaxed);
}

std::size_t batchOf(std::size_t items) {
  const std::size_t chosen = chosenGrain.load(std::memory_order_relaxed);
  return chosen ? chosen * static_cast<std::size_t>(workerThreads()) : items;
}

void inParallel(std::size_t count, std::size_t grain,
                const std::function<void(std::size_t, std::size_t)>& body) {
  if (count == 0) return;
  if (const std::size_t chosen = chosenGrain.load(std::memory_order_relaxed)) grain = chosen;
  const std::size_t most = std::max<std::size_t>(1, count / std::max<std::size_t>(grain, 1));
  const std::size_t pieces = std::min(static_cast<std::size_t>(workerThreads()), most);
  auto bounds = [&](std::size_t piece) { return count * piece / pieces; };
  // A piece's failure is kept, not thrown on its thread (which would end
  // the process), so that every thread is joined before the caller sees it.
  std::vector<std::exception_ptr> failures(pieces);
  auto run = [&](std::size_t piece, std::size_t last) {
    try {
      body(bounds(piece), last);
    } catch (...) {
      failures[piece] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::size_t leftFrom = pieces;  // pieces from here on were not started
  for (std::size_t piece = 1; piece < pieces; ++piece) {
    try {
      threads.emplace_back(run, piece, bounds(piece + 1));
    } catch (const std::system_error&) {
      leftFrom = piece;
      break;
    }
  }
  run(0, bounds(1));
  if (leftFrom < pieces) run(leftFrom, count);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace netbuild
