#include "ui/plan/FolderWatch.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>

namespace kvortel {
namespace {

// File systems whose every change passes through this kernel.
bool IsLocal(const std::string& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return false;
  constexpr long kLocal[] = {
      0xEF53,      // ext2, ext3, ext4
      0x58465342,  // xfs
      0x9123683E,  // btrfs
      0x01021994,  // tmpfs
      0x858458F6,  // ramfs
      0xF2F52010,  // f2fs
      0x794C7630,  // overlayfs
  };
  return std::find(std::begin(kLocal), std::end(kLocal), static_cast<long>(info.f_type)) !=
         std::end(kLocal);
}

constexpr std::uint32_t kFolderEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT;

}  // namespace

FolderWatch::FolderWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

FolderWatch::~FolderWatch() {
  if (fd_ >= 0) ::close(fd_);
}

int FolderWatch::Watch(const std::string& folder) {
  if (fd_ < 0 || !IsLocal(folder)) return -1;
  // Everything that can change what a name in the folder shows: a picture counts as changed when
  // its writer closes it. Not each write: a journal kept open beside the pictures would wake us
  // for every line.
  constexpr std::uint32_t kChanges = IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                     IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                     IN_ONLYDIR;
  const int id = ::inotify_add_watch(fd_, folder.c_str(), kChanges);
  return id < 0 ? -1 : id;
}

void FolderWatch::Take(const std::function<void(int folder, std::string_view name)>& onChange) {
  if (fd_ < 0) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t length = ::read(fd_, buffer, sizeof buffer);
    if (length < 0 && errno == EINTR) continue;
    if (length <= 0) return;
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        onChange(-1, {});
      } else if ((event->mask & kFolderEvents) != 0 || event->len == 0) {
        onChange(event->wd, {});
      } else {
        onChange(event->wd, event->name);  // padded with NULs
      }
    }
  }
}

}  // namespace kvortel
