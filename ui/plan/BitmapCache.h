#pragma once

#include <QImage>
#include <map>
#include <string>
#include <utility>

namespace kvortel {

// Decoded pictures by file name. Each request looks at the file's size and modification time and
// reads it again when either changed, so a picture replaced on disk shows at the next drawing.
// With caching switched off every request reads the file.
class BitmapCache {
 public:
  // The picture as 32-bit RGB. Raises "Cannot open file ..." or "Bitmap image is not valid".
  const QImage& Load(const std::string& fileName);

  // The picture scaled to width x height (nearest pixel).
  const QImage& LoadScaled(const std::string& fileName, int width, int height);

  void SetEnabled(bool enabled) {
    enabled_ = enabled;
    entries_.clear();
  }

 private:
  struct Entry {
    long long size = -1;
    long long modified = 0;
    QImage image;
    std::map<std::pair<int, int>, QImage> scaled;
  };

  Entry& Fresh(const std::string& fileName);

  std::map<std::string, Entry> entries_;
  bool enabled_ = true;
};

}  // namespace kvortel
