/*
 * Keeps decoded images by file name and decodes one again when a folder event or a changed stat
 * signature calls for it. Requests go through Fresh, which takes pending events first when outside
 * a pass; inside one, the outermost BeginPass has already taken them, so a kKnown entry is
 * returned without touching the disk. Forget puts entries back to kRead. With caching off, each
 * request decodes the file anew.
 */
#include "ui/plan/BitmapCache.h"

#include <sys/stat.h>

#include <QImageReader>
#include <cerrno>

#include "core/Error.h"
#include "core/FileIo.h"

namespace kvortel {
namespace {

[[noreturn]] void RaiseCannotOpen(const std::string& fileName, int errorNumber) {
  throw Error("Cannot open file \"" + fileName + "\". " + IoErrorText(errorNumber));
}

QImage Decode(const std::string& fileName) {
  QImageReader reader(QString::fromLocal8Bit(fileName.data(), static_cast<int>(fileName.size())));
  // The content decides the format, not the file's extension.
  reader.setDecideFormatFromContent(true);
  QImage image = reader.read();
  if (image.isNull()) {
    if (reader.error() == QImageReader::FileNotFoundError) RaiseCannotOpen(fileName, ENOENT);
    throw Error("Bitmap image is not valid");
  }
  return image.convertToFormat(QImage::Format_RGB32);
}

long long Nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

}  // namespace

BitmapCache::BitmapCache(bool watchFolders) {
  if (watchFolders) watch_.emplace();
}

// Entries and the folders' pointers to them must go together, or Forget would follow dangling
// pointers. Clearing also drops the entries Reread made, which were never given the folder that
// Fresh relies on.
void BitmapCache::SetEnabled(bool enabled) {
  enabled_ = enabled;
  entries_.clear();
  for (auto& [path, folder] : folders_) folder.entries.clear();
}

void BitmapCache::BeginPass(bool checkFolders) {
  if (passes_++ > 0 || !enabled_) return;
  TakeEvents();
  if (checkFolders) CheckFolders();
}

void BitmapCache::TakeEvents() {
  if (watch_) watch_->Take([this](int watch, std::string_view name) { Forget(watch, name); });
}

// A folder's name may lead to another folder now: another current folder, a link changed, a
// folder above renamed.
void BitmapCache::CheckFolders() {
  for (auto& [path, folder] : folders_) {
    struct stat info {};
    if (folder.watch >= 0 && (::stat(path.c_str(), &info) != 0 || info.st_dev != folder.device ||
                              info.st_ino != folder.inode)) {
      Forget(folder.watch, {});
    }
  }
}

// A watch of -1 marks every entry; an empty name marks a whole folder and drops its watch. kRead
// forces a decode even if the signature is unchanged. `watch` must stay a copy: CheckFolders
// passes folder.watch, which the loop itself sets to -1.
void BitmapCache::Forget(int watch, std::string_view name) {
  if (watch == -1) {
    for (auto& [fileName, entry] : entries_) entry.state = State::kRead;
    return;
  }
  for (auto& [path, folder] : folders_) {
    if (folder.watch != watch) continue;
    const auto [first, last] = name.empty()
                                   ? std::pair(folder.entries.begin(), folder.entries.end())
                                   : folder.entries.equal_range(name);
    for (auto named = first; named != last; ++named) named->second->state = State::kRead;
    if (name.empty()) folder.watch = -1, folder.tried = false;  // watched again at its next request
  }
}

// When Watch fails, `tried` stays set, so later requests do not repeat the attempt; a failed first
// stat leaves it unset.
void BitmapCache::StartWatching(Folder& folder) {
  struct stat before {};
  struct stat after {};
  if (::stat(folder.path.c_str(), &before) != 0) return;  // the file's look-up reports it
  const int watch = watch_->Watch(folder.path);
  folder.tried = true;
  if (watch < 0) return;
  // Replaced meanwhile, the watch may be on the old folder: tried again next time.
  if (::stat(folder.path.c_str(), &after) != 0 || after.st_dev != before.st_dev ||
      after.st_ino != before.st_ino) {
    folder.tried = false;
    return;
  }
  folder.watch = watch;
  folder.device = after.st_dev;
  folder.inode = after.st_ino;
}

// "plan/a.bmp" gives folder "plan" and name "a.bmp". Both "a.bmp" and "./a.bmp" give "." and
// "a.bmp", so one name can belong to two entries, which is why Forget walks a range.
BitmapCache::Entry& BitmapCache::Add(const std::string& fileName) {
  const auto slash = fileName.rfind('/');
  const std::string path = slash == std::string::npos ? "."
                           : slash == 0               ? "/"
                                                      : fileName.substr(0, slash);
  Folder& folder = folders_[path];
  folder.path = path;
  Entry& entry = entries_[fileName];
  entry.folder = &folder;
  entry.name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  folder.entries.emplace(entry.name, &entry);
  return entry;
}

BitmapCache::Entry& BitmapCache::Reread(const std::string& fileName) {
  struct stat info {};
  if (::stat(fileName.c_str(), &info) != 0) RaiseCannotOpen(fileName, errno);
  if (S_ISDIR(info.st_mode)) RaiseCannotOpen(fileName, EISDIR);
  Entry& entry = entries_[fileName];
  entry = Entry{};
  entry.image = Decode(fileName);
  return entry;
}

BitmapCache::Entry& BitmapCache::Fresh(const std::string& fileName) {
  if (fileName.empty()) RaiseCannotOpen(fileName, ENOENT);
  if (!enabled_) return Reread(fileName);
  if (passes_ == 0) TakeEvents();
  const auto found = entries_.find(fileName);
  if (found != entries_.end() && passes_ > 0 && found->second.state == State::kKnown) {
    return found->second;
  }
  Entry& entry = found != entries_.end() ? found->second : Add(fileName);
  // Watching starts before the look, so that a change after it is among the next events.
  if (watch_ && entry.folder->watch < 0 && !entry.folder->tried) StartWatching(*entry.folder);

  struct stat link {};
  if (::lstat(fileName.c_str(), &link) != 0) RaiseCannotOpen(fileName, errno);
  struct stat info = link;
  if (S_ISLNK(link.st_mode) && ::stat(fileName.c_str(), &info) != 0) {
    RaiseCannotOpen(fileName, errno);
  }
  if (S_ISDIR(info.st_mode)) RaiseCannotOpen(fileName, EISDIR);
  // For a link these are the target's values. The ctime shows a rewrite whose mtime was set back.
  const Signature signature{info.st_dev, info.st_ino, info.st_size, Nanoseconds(info.st_mtim),
                            Nanoseconds(info.st_ctim)};
  if (entry.state == State::kRead || entry.signature != signature) {
    // Reset before Decode, which can throw: the next request then decodes again instead of
    // returning the old picture. The signature predates the read, so a change during it differs at
    // the next look.
    entry.state = State::kRead;
    entry.image = QImage();
    entry.scaled = QImage();
    entry.image = Decode(fileName);
    entry.signature = signature;
  }
  // The folder's events name every change of a plain file there; a link's target, or a file
  // with a second name elsewhere, can change unnamed.
  const bool named = entry.folder->watch >= 0 && S_ISREG(link.st_mode) && link.st_nlink == 1;
  entry.state = named ? State::kKnown : State::kLook;
  return entry;
}

const QImage& BitmapCache::Load(const std::string& fileName) {
  return Fresh(fileName).image;
}

// One scaled size is kept per file: asking for 32x32, 64x64 and 32x32 again replaces it each time.
// Fresh empties `scaled` whenever it decodes, so comparing sizes is enough. The reference points
// into the entry, where a later call can replace the image.
const QImage& BitmapCache::LoadScaled(const std::string& fileName, int width, int height) {
  Entry& entry = Fresh(fileName);
  if (entry.scaled.size() != QSize(width, height)) {
    entry.scaled =
        entry.image.size() == QSize(width, height)
            ? entry.image
            : entry.image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  return entry.scaled;
}

}  // namespace kvortel
