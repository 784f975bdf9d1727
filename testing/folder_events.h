// Events of folders that a run works in, seen through inotify: a test waits
// for the k-th of them, not for a time, to know how far a run has come.
#ifndef VEKTIC_TESTING_FOLDER_EVENTS_H_
#define VEKTIC_TESTING_FOLDER_EVENTS_H_

#include <sys/inotify.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

// A watch of `mask` (IN_CREATE, IN_OPEN, ...) on each of `folders`, from
// construction on.  A folder that cannot be watched fails the test.
class FolderEvents {
 public:
  FolderEvents(const std::vector<std::string>& folders, uint32_t mask);
  ~FolderEvents();
  FolderEvents(const FolderEvents&) = delete;
  FolderEvents& operator=(const FolderEvents&) = delete;

  // Waits until `count` events that `counts` takes have come since the
  // last Drain (all events when `counts` is nullptr), or the process `pid`
  // has ended; true when they came.  Only a broken run takes the minute
  // that ends the wait.
  bool WaitFor(pid_t pid, size_t count, bool (*counts)(const inotify_event&) = nullptr);
  // Forgets the events that came so far.
  void Drain();
  // The events so far, each as the folder's path, the name and the mask in
  // hex, and forgets them.
  std::vector<std::string> Take();

 private:
  int fd_;
  std::vector<std::string> folders_;  // by watch descriptor - 1
};

}  // namespace testing_support

#endif  // VEKTIC_TESTING_FOLDER_EVENTS_H_
