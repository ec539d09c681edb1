#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <optional>
#include <vector>

#include "core/Error.h"
#include "core/Plan.h"
#include "core/Records.h"
#include "ui/plan/BitmapCache.h"
#include "ui/plan/PlanRenderer.h"
#include "ui/plan/PlanSurface.h"
#include "web/WebSpriteSheet.h"

namespace kvortel {

// A piece's place in the sheet; w or h 0: nothing to draw.
struct SpriteRect {
  int sx = 0;
  int sy = 0;
  int w = 0;
  int h = 0;
};

struct RecordSprites {
  SpriteRect icon;     // the 40 x 40 cell, for x - 20, y - 20
  SpriteRect caption;  // black on transparency, for x - 8, y - 6
};

// The pieces the web page draws the live markers from, each drawn alone on a blank surface by the
// desktop's own drawing code: every record's icon cell and caption, and the error sign once.
// Pieces with the same pixels are kept once (a hundred objects with one icon share its cell).
class WebPlanSprites {
 public:
  static constexpr int kCellHalf = 20;
  static constexpr int kSignHalf = 22;  // the error sign's box, around its centre

  WebPlanSprites(const Plan& plan, const TOptions& options, BitmapCache& bitmaps)
      : plan_(plan), options_(options), bitmaps_(bitmaps) {}

  // Draws every piece it can, once. A piece that fails (a missing icon) stays transparent; the
  // first failure is raised once everything else is drawn.
  void Draw();

  const QImage& Sheet() const { return sheet_; }
  const SpriteRect& ErrorSign() const { return errorSign_; }
  // Position 1 first.
  const std::vector<RecordSprites>& Modules() const { return modules_; }
  const std::vector<RecordSprites>& Objects() const { return objects_; }

 private:
  template <typename Record>
  RecordSprites Pieces(const Record& record, PlanRenderer& renderer);
  // The scratch surface's pixels from 0, 0 to the last one drawn, kept once in the sheet.
  SpriteRect Keep(const QImage& piece);

  const Plan& plan_;
  const TOptions& options_;
  BitmapCache& bitmaps_;
  PlanSurface scratch_{bitmaps_};
  WebSpriteSheet sheetBuilder_;
  QHash<QByteArray, SpriteRect> kept_;
  std::optional<Error> failure_;
  QImage sheet_;
  SpriteRect errorSign_;
  std::vector<RecordSprites> modules_;
  std::vector<RecordSprites> objects_;
};

}  // namespace kvortel
