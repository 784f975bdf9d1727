/*
 * Watches folders through one non-blocking inotify descriptor and turns its queue into either a
 * count to wait for or a list of readable lines. The constructor records which path each watch
 * descriptor stands for, and Take uses that to name an event's folder. WaitFor, Drain and Take all
 * read the same queue, so an event consumed by one is gone for the others.
 */
#include "testing/folder_events.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "gtest/gtest.h"

namespace testing_support {

FolderEvents::FolderEvents(const std::vector<std::string>& folders, uint32_t mask)
    : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  EXPECT_GE(fd_, 0) << "inotify_init1";
  for (const std::string& folder : folders) {
    int wd = inotify_add_watch(fd_, folder.c_str(), mask);
    EXPECT_GE(wd, 1) << "cannot watch " << folder;
    if (wd >= 1) {
      // Watch descriptors start at 1 and need not arrive densely, so the table grows to fit:
      // descriptor 3 needs three slots and uses index 2.
      if (folders_.size() < static_cast<size_t>(wd)) folders_.resize(static_cast<size_t>(wd));
      folders_[static_cast<size_t>(wd) - 1] = folder;
    }
  }
}

FolderEvents::~FolderEvents() {
  if (fd_ >= 0) close(fd_);
}

bool FolderEvents::WaitFor(pid_t pid, size_t count, bool (*counts)(const inotify_event&)) {
  // If this fails, poll ignores the negative descriptor, and only events or the timeout end the
  // wait.
  int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  size_t seen = 0;
  alignas(inotify_event) char buffer[4096];
  while (seen < count) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {process, POLLIN, 0}};
    if (poll(fds, 2, 60000) <= 0) break;  // only a broken run takes so long
    ssize_t n = fds[0].revents & POLLIN ? read(fd_, buffer, sizeof buffer) : 0;
    for (ssize_t at = 0; at < n && seen < count;) {
      auto* event = reinterpret_cast<inotify_event*>(buffer + at);
      if (counts == nullptr || counts(*event)) ++seen;
      // Records vary in size, as len counts the name with its padding.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    // The process's end counts only once the queue has nothing readable, so events it left behind
    // are still counted.
    if (seen < count && (fds[1].revents & POLLIN) && !(fds[0].revents & POLLIN)) break;
  }
  if (process >= 0) close(process);
  return seen >= count;
}

void FolderEvents::Drain() {
  char buffer[4096];
  while (read(fd_, buffer, sizeof buffer) > 0) {
  }
}

std::vector<std::string> FolderEvents::Take() {
  std::vector<std::string> events;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      auto* event = reinterpret_cast<inotify_event*>(buffer + at);
      // A queue overflow event carries descriptor -1 and so gets "?".
      std::string folder = event->wd >= 1 && static_cast<size_t>(event->wd) <= folders_.size()
                               ? folders_[static_cast<size_t>(event->wd) - 1]
                               : "?";
      char mask[16];
      std::snprintf(mask, sizeof mask, "%X", event->mask);
      events.push_back(folder + "/" + (event->len > 0 ? event->name : "") + " mask " + mask);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return events;
}

}  // namespace testing_support
