#pragma once

#include <cstdint>

#include "automation/Interfaces.h"
#include "core/Plan.h"
#include "ui/plan/PlanRenderer.h"

namespace kvortel {

// Shows the status flags on the plan: On as a lime frame, Error as a red double ring with a bar,
// Warning as a red square on every other timer tick. Markers are painted when a flag changes and
// on ticks; a full redraw removes them until then.
class StatusMarkers final : public MarkerPainter {
 public:
  StatusMarkers(Plan& plan, PlanRenderer& renderer) : plan_(plan), renderer_(renderer) {}

  // One record with all its markers; nothing for a position outside its table's live part.
  void DrawModuleMarkers(std::uint16_t i) override;
  void DrawObjectMarkers(std::uint16_t i) override;

  void DrawModuleErrorMark(std::uint16_t i);
  void DrawObjectErrorMark(std::uint16_t i);
  void BlinkModuleWarning(std::uint16_t i);
  void BlinkObjectWarning(std::uint16_t i);

  // Single pixels at every step degrees of a circle, each coordinate rounded half to even.
  static void DrawRing(PlanSurface& surface, int x, int y, int r, int step, TColor color);
  // The error sign centred at x, y: a red double ring and a three-line bar. Static: the web page's
  // sprite of it is drawn by this code too.
  static void DrawErrorSign(PlanSurface& surface, int x, int y);

  // 0 or 1; in phase 1 warnings show their red square.
  std::uint8_t BlinkPhase() const { return blinkPhase_; }

  // What a tick does after the time scripts: switch the phase, then repaint every module's error
  // sign and warning step and every object's warning step.
  void BlinkPass();

  // The test buttons: one flag of the object at position v (1..256; other values do nothing),
  // then its markers.
  void Button5Click(int v) { SetObjectFlag(v, &TObject_::Warning, true); }
  void Button6Click(int v) { SetObjectFlag(v, &TObject_::Warning, false); }
  void Button7Click(int v) { SetObjectFlag(v, &TObject_::Error, true); }
  void Button8Click(int v) { SetObjectFlag(v, &TObject_::Error, false); }
  void Button9Click(int v) { SetObjectFlag(v, &TObject_::On, true); }
  void Button10Click(int v) { SetObjectFlag(v, &TObject_::On, false); }

 private:
  void WarningSquare(int x, int y, int half);
  void SetObjectFlag(int v, bool TObject_::*flag, bool value);

  Plan& plan_;
  PlanRenderer& renderer_;
  std::uint8_t blinkPhase_ = 0;
};

}  // namespace kvortel
