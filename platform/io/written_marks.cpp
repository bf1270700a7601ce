/*
 * Keeps one process-wide table from absolute file names to the shared Content that handles on a
 * file use, and a set of the names the run made, both behind a single mutex. madeAnew hands out
 * the next mark from a counter and replaces any earlier content for the name. It also zeroes that
 * earlier content's mark, so handles still holding it lose their mark. writtenMark and changeCount
 * turn a name into absolutePath's form and read both counters in one locked lookup; unknown names
 * give 0.
 */
#include "platform/io/written_marks.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "platform/io/names.h"

namespace platform {

namespace {

// By absolute name. Files are opened from more than one thread (the files
// made ahead), so under a lock. Never destroyed: threads that free old
// files may still end while the process ends.
class Registry {
 public:
  std::shared_ptr<io::Content> at(const std::string& absolute) {
    const std::lock_guard guard(lock_);
    // operator[] inserts a null pointer for an unknown name, which is then filled with an unmarked
    // Content; later calls for that name return the same object.
    std::shared_ptr<io::Content>& content = contents_[absolute];
    if (!content) content = std::make_shared<io::Content>();
    return content;
  }
  std::shared_ptr<io::Content> madeAnew(const std::string& absolute) {
    auto content = std::make_shared<io::Content>();
    const std::lock_guard guard(lock_);
    // Pre-increment makes the first mark 1, leaving 0 to mean none.
    content->mark.store(++lastMark_, std::memory_order_relaxed);
    forgetLocked(absolute);
    contents_[absolute] = content;
    // Only forgetAll empties made_, so a name stays an output after its content is forgotten.
    made_.insert(absolute);
    return content;
  }
  void noteOutput(const std::string& absolute) {
    const std::lock_guard guard(lock_);
    made_.insert(absolute);
  }
  void forget(const std::string& absolute) {
    const std::lock_guard guard(lock_);
    forgetLocked(absolute);
  }
  // The mark and the count of changes at the name (0 and 0 for none).
  void find(const std::string& absolute, std::uint64_t& mark, std::uint64_t& changes) {
    const std::lock_guard guard(lock_);
    auto it = contents_.find(absolute);
    // An unknown name leaves both outputs as the caller set them.
    if (it == contents_.end()) return;
    mark = it->second->mark.load(std::memory_order_relaxed);
    changes = it->second->changes.load(std::memory_order_relaxed);
  }
  bool isMade(const std::string& absolute) {
    const std::lock_guard guard(lock_);
    return made_.count(absolute) != 0;
  }
  void forgetAll() {
    const std::lock_guard guard(lock_);
    // Marks are zeroed before the entries go, since open handles keep their Content alive through
    // their shared pointers.
    for (auto& [name, content] : contents_) content->forget();
    contents_.clear();
    made_.clear();
  }

 private:
  void forgetLocked(const std::string& absolute) {
    auto it = contents_.find(absolute);
    if (it == contents_.end()) return;
    it->second->forget();
    contents_.erase(it);
  }

  std::mutex lock_;
  std::unordered_map<std::string, std::shared_ptr<io::Content>> contents_;
  std::unordered_set<std::string> made_;
  std::uint64_t lastMark_ = 0;
};

Registry& registry() {
  static auto* instance = new Registry;
  return *instance;
}

}  // namespace

std::uint64_t writtenMark(std::string_view name) {
  std::uint64_t mark = 0, changes = 0;
  registry().find(absolutePath(name), mark, changes);
  return mark;
}

std::uint64_t changeCount(std::string_view name) {
  std::uint64_t mark = 0, changes = 0;
  registry().find(absolutePath(name), mark, changes);
  return changes;
}

void forgetWrittenMark(std::string_view name) { registry().forget(absolutePath(name)); }

void forgetMadeOutputs() { registry().forgetAll(); }

namespace io {

std::shared_ptr<Content> contentAt(const std::string& absolute) { return registry().at(absolute); }
std::shared_ptr<Content> madeAnewAt(const std::string& absolute) {
  return registry().madeAnew(absolute);
}
void noteOutputAt(const std::string& absolute) { registry().noteOutput(absolute); }
void forgetContentAt(const std::string& absolute) { registry().forget(absolute); }
bool isMadeOutput(const std::string& absolute) { return registry().isMade(absolute); }

}  // namespace io
}  // namespace platform
