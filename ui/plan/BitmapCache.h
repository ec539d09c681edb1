#pragma once

#include <sys/types.h>

#include <QImage>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/plan/FolderWatch.h"
#include "ui/plan/NameHash.h"

namespace kvortel {

// Decoded pictures by file name; a picture changed on disk shows at the next drawing. A request
// looks at the file (its identity, size, times) and reads it again when any of that changed or
// when the folder's change events named it. Within a drawing pass a file in a watched folder that
// no event named is not looked at again: the events are taken in when the pass opens. Without
// watching, or for a file that events may miss (a link), every request looks at the file. With
// caching switched off every request reads the file.
class BitmapCache {
 public:
  explicit BitmapCache(bool watchFolders = true);

  // The picture as 32-bit RGB. Raises "Cannot open file ..." or "Bitmap image is not valid".
  const QImage& Load(const std::string& fileName);

  // The picture scaled to width x height (nearest pixel).
  const QImage& LoadScaled(const std::string& fileName, int width, int height);

  void SetEnabled(bool enabled);

  // One drawing pass; passes nest. A small pass (a record's markers, drawn for many frames a
  // second) takes the change events in but leaves looking at the folders themselves (another
  // current folder, a link changed) to the next full pass.
  class Pass {
   public:
    explicit Pass(BitmapCache& cache, bool checkFolders = true) : cache_(cache) {
      cache_.BeginPass(checkFolders);
    }
    ~Pass() { --cache_.passes_; }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    BitmapCache& cache_;
  };

 private:
  struct Entry;
  struct Folder {
    std::string path;
    int watch = -1;      // the watch's id; -1 when not watched
    bool tried = false;  // watching failed: it is not tried again
    dev_t device = 0;    // what the folder's name led to when watching began
    ino_t inode = 0;
    std::unordered_multimap<std::string, Entry*, NameHash, std::equal_to<>> entries;  // by name
  };
  struct Signature {
    dev_t device = 0;
    ino_t inode = 0;
    long long size = -1;
    long long modified = 0;
    long long changed = 0;
    bool operator==(const Signature&) const = default;
  };
  enum class State { kRead, kLook, kKnown };  // read again, look at the file, known unchanged
  struct Entry {
    Folder* folder = nullptr;
    std::string name;  // inside the folder
    State state = State::kRead;
    Signature signature;
    QImage image;
    QImage scaled;  // the last size asked for: an icon cell has one size
  };

  void BeginPass(bool checkFolders);
  void TakeEvents();
  void CheckFolders();
  void Forget(int watch, std::string_view name);
  void StartWatching(Folder& folder);
  Entry& Fresh(const std::string& fileName);
  Entry& Reread(const std::string& fileName);
  Entry& Add(const std::string& fileName);

  std::optional<FolderWatch> watch_;
  std::map<std::string, Folder> folders_;
  std::unordered_map<std::string, Entry> entries_;
  int passes_ = 0;
  bool enabled_ = true;
};

}  // namespace kvortel
