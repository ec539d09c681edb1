/*
 * Paints the state flags of modules and objects over the plan. A record is painted whole by the
 * Draw...Markers methods, while BlinkPass flips blinkPhase_ and repaints just what the flags call
 * for. Table positions start at 1, and the drawing methods ignore 0 and anything beyond the count.
 * Paint order matters, because later drawing covers earlier: icon or square, error mark, frame,
 * then caption.
 */
#include "ui/plan/StatusMarkers.h"

#include <cmath>

namespace kvortel {

void StatusMarkers::WarningSquare(int x, int y, int half) {
  PlanSurface& surface = renderer_.Surface();
  surface.SetPenColor(clRed);
  surface.SetBrushColor(clRed);
  surface.Rectangle(x - half, y - half, x + half, y + half);
}

void StatusMarkers::DrawRing(PlanSurface& surface, int x, int y, int r, int step, TColor color) {
  constexpr double kDegree = 3.14159265358979323846 / 180.0;
  // To the nearest integer, a half to the even neighbour. 17 cos 60 degrees comes out of the
  // floating-point cosine as 8.500000000000002, so products are first snapped to 1e-9.
  const auto nearest = [](double value) {
    // Snapping turns 8.500000000000002 into 8.5, which goes to the even 8; unsnapped it would
    // become 9. The half-to-even rule comes from the default floating-point rounding mode.
    return static_cast<int>(std::nearbyint(std::round(value * 1e9) / 1e9));
  };
  // A step of 0 would leave the loop below at angle 0 for ever.
  if (step <= 0) return;
  for (int a = 0; a < 360; a += step) {
    surface.SetPixel(x + nearest(r * std::cos(a * kDegree)), y + nearest(r * std::sin(a * kDegree)),
                     color);
  }
}

void StatusMarkers::DrawErrorSign(PlanSurface& surface, int x, int y) {
  DrawRing(surface, x, y, 17, 2, clRed);
  DrawRing(surface, x, y, 16, 2, clRed);
  // The same diagonal drawn three times, shifted in y by 0, +1 and -1, makes one thick bar.
  surface.SetPenColor(clRed);
  surface.MoveTo(x - 11, y - 11);
  surface.LineTo(x + 11, y + 11);
  surface.MoveTo(x - 11, y - 10);
  surface.LineTo(x + 11, y + 12);
  surface.MoveTo(x - 11, y - 12);
  surface.LineTo(x + 11, y + 10);
}

void StatusMarkers::DrawModuleErrorMark(std::uint16_t i) {
  if (i == 0 || i > plan_.ModuleCount) return;
  const TModule& m = plan_.Modules[i];
  renderer_.DrawRecordFrame(m, clBlue);
  DrawErrorSign(renderer_.Surface(), m.X, m.Y);
}

void StatusMarkers::DrawObjectErrorMark(std::uint16_t i) {
  if (i == 0 || i > plan_.ObjectCount) return;
  const TObject_& o = plan_.Objects[i];
  renderer_.Surface().SetPenColor(clRed);
  renderer_.DrawFrame(o.X, o.Y, 21);
  DrawErrorSign(renderer_.Surface(), o.X, o.Y);
}

void StatusMarkers::DrawModuleMarkers(std::uint16_t i) {
  if (i == 0 || i > plan_.ModuleCount) return;
  const BitmapCache::Pass pass(renderer_.Surface().Bitmaps(), false);
  const TModule& m = plan_.Modules[i];
  // A warning set during phase 0 shows the plain icon until the next BlinkPass switches to phase
  // 1.
  if (m.Warning && blinkPhase_ == 1) {
    WarningSquare(m.X, m.Y, 21);
  } else {
    renderer_.DrawRecordIcon(m);
  }
  if (m.Error) DrawModuleErrorMark(i);
  // Comes after the error mark, which leaves a blue frame behind: a module with both Error and On
  // ends up lime.
  renderer_.DrawRecordFrame(m, m.On ? clLime : clBlue);
  renderer_.DrawRecordCaption(m);
}

void StatusMarkers::DrawObjectMarkers(std::uint16_t i) {
  if (i == 0 || i > plan_.ObjectCount) return;
  const BitmapCache::Pass pass(renderer_.Surface().Bitmaps(), false);
  const TObject_& o = plan_.Objects[i];
  if (o.Warning && blinkPhase_ == 1) {
    WarningSquare(o.X, o.Y, 21);
  } else {
    renderer_.DrawRecordIcon(o);
  }
  if (o.Error) DrawObjectErrorMark(i);
  renderer_.DrawRecordFrame(o, o.On ? clLime : clRed);
  renderer_.DrawRecordCaption(o);
}

void StatusMarkers::BlinkModuleWarning(std::uint16_t i) {
  if (i == 0 || i > plan_.ModuleCount) return;
  const TModule& m = plan_.Modules[i];
  if (blinkPhase_ == 1) {
    WarningSquare(m.X, m.Y, 21);
  } else {
    renderer_.DrawRecordIcon(m);
    renderer_.DrawRecordFrame(m, clBlue);  // blue even when On is set
  }
  renderer_.DrawRecordCaption(m);
}

void StatusMarkers::BlinkObjectWarning(std::uint16_t i) {
  if (i == 0 || i > plan_.ObjectCount) return;
  const TObject_& o = plan_.Objects[i];
  if (blinkPhase_ == 1) {
    WarningSquare(o.X, o.Y, 20);  // the icon cell only: the frames stay
  } else {
    renderer_.DrawRecordIcon(o);
    // The icon has just been painted over the sign, so the sign is drawn again; the frame follows
    // because the mark turns it red.
    if (o.Error) DrawObjectErrorMark(i);
    renderer_.DrawRecordFrame(o, o.On ? clLime : clRed);
  }
  renderer_.DrawRecordCaption(o);
}

void StatusMarkers::BlinkPass() {
  // Switched before any drawing, so one tick paints both tables in the same phase. The phase
  // starts at 0, so the first tick shows the squares.
  blinkPhase_ = blinkPhase_ == 1 ? 0 : 1;
  for (std::uint16_t i = 1; i <= plan_.ModuleCount; ++i) {
    if (plan_.Modules[i].Error) DrawModuleErrorMark(i);
    if (plan_.Modules[i].Warning) BlinkModuleWarning(i);
  }
  for (std::uint16_t i = 1; i <= plan_.ObjectCount; ++i) {
    if (plan_.Objects[i].Warning) BlinkObjectWarning(i);
  }
}

void StatusMarkers::SetObjectFlag(int v, bool TObject_::*flag, bool value) {
  // Checked before the cast, as 65537 would wrap to position 1. The limit is the table's capacity,
  // not ObjectCount: with 10 objects, v = 20 stores the flag but DrawObjectMarkers paints nothing.
  if (v < 1 || v > static_cast<int>(ObjectTable::Capacity)) return;
  const auto position = static_cast<std::uint16_t>(v);
  plan_.Objects[position].*flag = value;
  DrawObjectMarkers(position);
}

}  // namespace kvortel
