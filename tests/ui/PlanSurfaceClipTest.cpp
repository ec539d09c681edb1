#include <gtest/gtest.h>

#include <QImage>
#include <utility>

#include "support/PlanFixture.h"
#include "ui/plan/PlanSurface.h"

namespace kvortel {
namespace {

using testing::PlanFixture;

class PlanSurfaceClipTest : public PlanFixture {};

// An icon cell and a caption in it, drawn across each edge and corner, show the same pixels as
// drawn inside, cut at the edge, and nothing elsewhere.
TEST_F(PlanSurfaceClipTest, IconsAndCaptionsClipAtEveryEdge) {
  QImage grid(40, 40, QImage::Format_RGB32);  // every pixel its own colour: no scaling, no repeats
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) grid.setPixel(x, y, qRgb(x * 6, y * 6, 0x80));
  }
  grid.save("Object/grid.bmp", "BMP");
  const auto draw = [&](int x, int y) {
    surface.LoadPicture("plan.bmp");
    surface.DrawBitmapScaled("Object/grid.bmp", x, y, x + 40, y + 40);
    surface.TextOut(x + 12, y + 14, "M7");
  };
  draw(100, 100);
  const QImage inside = surface.Image().copy(100, 100, 40, 40);
  int caption = 0;
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) caption += inside.pixel(x, y) != grid.pixel(x, y) ? 1 : 0;
  }
  ASSERT_GT(caption, 10);

  for (const auto& [x, y] : {std::pair{-15, 50}, std::pair{275, 50}, std::pair{50, -17},
                             std::pair{50, 278}, std::pair{-30, -30}, std::pair{290, 291}}) {
    draw(x, y);
    for (int py = 0; py < 300; ++py) {
      for (int px = 0; px < 300; ++px) {
        const bool cell = px >= x && px < x + 40 && py >= y && py < y + 40;
        ASSERT_EQ(Pixel(px, py), cell ? inside.pixel(px - x, py - y) : kPlanColour)
            << "cell at " << x << "," << y << ", pixel " << px << "," << py;
      }
    }
  }
}

}  // namespace
}  // namespace kvortel
