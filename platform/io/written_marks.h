// What the run knows of the files it wrote. A file made anew (File::Mode::
// Create or CreateNew, or put at its name by a rename) gets a mark, a number
// never given before, and the file layer takes the mark away as soon as the
// file may no longer hold exactly what the run wrote to it:
//   - an operation on the file fails, a read of it included, or a read of
//     bytes that it should hold comes back short (File::readExpected);
//   - the file is opened for writing by a handle whose writes are not
//     announced as known content (OpenOptions::knownContent);
//   - its name is unlinked or renamed away, or the file is made anew;
//   - the writer says that what it stored is not what it was asked to
//     store (File::forgetContent: a table's field write that failed).
// A caller that notes the mark right after making a file knows, while the
// mark is still that one, that the file holds what was written to it since.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

std::uint64_t writtenMark(std::string_view name);  // 0: none
// How many writes, copies and truncations changed the file at `name` since
// it was made anew: a copy taken of it stays a copy while this stays.
std::uint64_t changeCount(std::string_view name);
// The file at `name` is not known to hold what was written to it any more:
// for a step that may leave another file than the one it was asked to make.
void forgetWrittenMark(std::string_view name);
// A run starts with no files of its own: the names that an earlier run in
// this process made may be inputs now, and inputs may be symlinks.
void forgetMadeOutputs();

namespace io {

// The state behind one file's mark, shared by every handle open on it.
struct Content {
  std::atomic<std::uint64_t> mark{0};
  std::atomic<std::uint64_t> changes{0};
  void forget() { mark.store(0, std::memory_order_relaxed); }
  void changed() { changes.fetch_add(1, std::memory_order_relaxed); }
};

// The content at an absolute name (absolutePath's form): the one its file
// has, or a new one without a mark.
std::shared_ptr<Content> contentAt(const std::string& absolute);
// A file was made anew at the name: a new content with a new mark, and the
// name is one of the run's outputs.
std::shared_ptr<Content> madeAnewAt(const std::string& absolute);
// The run opened the name for appending: it is one of its outputs.
void noteOutputAt(const std::string& absolute);
// The name no longer holds its file (unlinked, renamed away).
void forgetContentAt(const std::string& absolute);
// True when the run made a file at the name: it is never opened through a
// symlink again, since a link put in its place mid-run would turn a write
// meant for the map folder into a write elsewhere.
bool isMadeOutput(const std::string& absolute);

}  // namespace io
}  // namespace platform
