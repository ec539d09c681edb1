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
  reader.setDecideFormatFromContent(true);
  QImage image = reader.read();
  if (image.isNull()) {
    if (reader.error() == QImageReader::FileNotFoundError) RaiseCannotOpen(fileName, ENOENT);
    throw Error("Bitmap image is not valid");
  }
  return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

BitmapCache::Entry& BitmapCache::Fresh(const std::string& fileName) {
  struct stat info {};
  if (fileName.empty()) RaiseCannotOpen(fileName, ENOENT);
  if (::stat(fileName.c_str(), &info) != 0) RaiseCannotOpen(fileName, errno);
  if (S_ISDIR(info.st_mode)) RaiseCannotOpen(fileName, EISDIR);
  const long long modified =
      static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
  Entry& entry = entries_[fileName];
  if (!enabled_ || entry.size != info.st_size || entry.modified != modified) {
    entry = Entry{};
    entry.image = Decode(fileName);
    entry.size = info.st_size;
    entry.modified = modified;
  }
  return entry;
}

const QImage& BitmapCache::Load(const std::string& fileName) {
  return Fresh(fileName).image;
}

const QImage& BitmapCache::LoadScaled(const std::string& fileName, int width, int height) {
  Entry& entry = Fresh(fileName);
  auto& scaled = entry.scaled[{width, height}];
  if (scaled.isNull()) {
    scaled = entry.image.size() == QSize(width, height)
                 ? entry.image
                 : entry.image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  return scaled;
}

}  // namespace kvortel
