#include "web/WebPlanSprites.h"

#include <algorithm>

#include "ui/plan/StatusMarkers.h"

namespace kvortel {
namespace {

// Room for any caption ("M255", "O255") with the font's margins.
constexpr int kCaptionRoomWidth = 128;
constexpr int kCaptionRoomHeight = 64;

// The piece from 0, 0 to its last drawn pixel: where it starts stays where the renderer put it.
QImage DrawnPart(const QImage& image) {
  int right = 0;
  int bottom = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(row[x]) != 0) {
        right = std::max(right, x + 1);
        bottom = y + 1;
      }
    }
  }
  if (right == 0) return {};
  return image.copy(0, 0, right, bottom);
}

}  // namespace

void WebPlanSprites::Draw() {
  const BitmapCache::Pass pass(bitmaps_);
  PlanRenderer renderer(plan_, options_, scratch_);
  scratch_.StartBlank(2 * kSignHalf, 2 * kSignHalf);
  StatusMarkers::DrawErrorSign(scratch_, kSignHalf, kSignHalf);
  errorSign_ = Keep(scratch_.Image());
  for (std::size_t i = 1; i <= plan_.ModuleCount; ++i) {
    modules_.push_back(Pieces(plan_.Modules[i], renderer));
  }
  for (std::size_t i = 1; i <= plan_.ObjectCount; ++i) {
    objects_.push_back(Pieces(plan_.Objects[i], renderer));
  }
  sheet_ = sheetBuilder_.Compose();
  if (failure_) throw *failure_;
}

// The record's own drawing calls, with the record moved so that its piece starts at 0, 0.
template <typename Record>
RecordSprites WebPlanSprites::Pieces(const Record& record, PlanRenderer& renderer) {
  RecordSprites pieces;
  Record moved = record;
  moved.X = kCellHalf;
  moved.Y = kCellHalf;
  scratch_.StartBlank(2 * kCellHalf, 2 * kCellHalf);
  try {
    renderer.DrawRecordIcon(moved);
  } catch (const Error& error) {
    if (!failure_) failure_ = error;
  }
  pieces.icon = Keep(scratch_.Image());
  // The caption lies at X - 8, Y - 6: here from 0, 0 on.
  moved.X = 8;
  moved.Y = 6;
  scratch_.StartBlank(kCaptionRoomWidth, kCaptionRoomHeight);
  renderer.DrawRecordCaption(moved);
  pieces.caption = Keep(DrawnPart(scratch_.Image()));
  return pieces;
}

SpriteRect WebPlanSprites::Keep(const QImage& piece) {
  if (piece.isNull()) return {};
  QByteArray key;
  key.append(QByteArray::number(piece.width()))
      .append('x')
      .append(QByteArray::number(piece.height()));
  key.append(reinterpret_cast<const char*>(piece.constBits()), piece.sizeInBytes());
  if (const auto found = kept_.constFind(key); found != kept_.constEnd()) return *found;
  const QPoint place = sheetBuilder_.Add(piece);
  const SpriteRect rect{place.x(), place.y(), piece.width(), piece.height()};
  kept_.insert(key, rect);
  return rect;
}

}  // namespace kvortel
