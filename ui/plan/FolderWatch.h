#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kvortel {

// Changes inside folders, from the kernel's inotify queue. The kernel queues an event while the
// change is made, so whatever changed before Take() is among what it reports. Only folders on
// local file systems are watched: on a network share, changes made by other machines never
// reach the queue.
class FolderWatch {
 public:
  FolderWatch();
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // The id the folder's events come with, or -1 when it cannot be watched (no inotify, too many
  // watches, not a local folder).
  int Watch(const std::string& folder);

  // Reports every change queued since the last call, without waiting: the folder's id and the
  // name of the entry that changed. An empty name means the folder itself (moved, deleted, its
  // attributes, no longer watched); the id -1 means events were lost.
  void Take(const std::function<void(int folder, std::string_view name)>& onChange);

 private:
  int fd_ = -1;
};

}  // namespace kvortel
