// Pure work spread over a few threads: the numbers and texts that a phase
// computes before it writes them. Every file write, alert and table call
// stays on the calling thread; the bodies handed here only compute, each
// into results of its own, so that the outcome is the same however the
// work is cut.
#pragma once

#include <cstddef>
#include <functional>

namespace netbuild {

// The threads that share such work, the calling one included (1: all of it
// on the calling thread).
int workerThreads();

// Sets the number of threads for the work that follows; 0 goes back to the
// default (a few, as the machine has cores). A `grain` above 0 stands for
// every caller's, so that small work is cut into pieces too. For tests that
// run both ways.
void setWorkerThreads(int threads, std::size_t grain = 0);

// How many items a phase makes at a time, where it would make `items`: with
// a grain chosen for tests, as many as one piece per thread, so that small
// work comes in several batches too.
std::size_t batchOf(std::size_t items);

// Calls body(first, last) for ranges that cover [0, count) once, in up to
// workerThreads() pieces of at least `grain` items each, the first on the
// calling thread; returns when every piece is done. A thread that cannot be
// started leaves its piece to the calling thread. When a piece throws, the
// others still run to their end; then the failure of the first such piece
// is thrown again on the calling thread.
void inParallel(std::size_t count, std::size_t grain,
                const std::function<void(std::size_t, std::size_t)>& body);

}  // namespace netbuild
