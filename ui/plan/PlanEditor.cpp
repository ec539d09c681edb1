/*
 * Turns presses, menu commands and pointer movements into changes of the plan. A press only stores
 * its position and says which menu to show; the menu commands then run their own hit test at that
 * stored position. N7Click fixes the target and switches move mode on, after which each movement
 * rewrites the record's coordinates and redraws the plan until a release switches the mode off.
 */
#include "ui/plan/PlanEditor.h"

#include <algorithm>

#include "core/PlanEdits.h"

namespace kvortel {
namespace {

// The part of the plan the operator can see and point at.
constexpr int kVisibleSize = 650;

}  // namespace

EditMenuItems EditMenuItemsFor(char kind) {
  EditMenuItems items;
  if (kind == 'M') {
    items.N2 = items.N3 = items.N7 = true;
  } else if (kind == 'O') {
    items.N5 = items.N6 = items.N7 = true;
  } else {
    items.N1 = items.N4 = true;
  }
  return items;
}

PressOutcome PlanEditor::Image1MouseDown(MouseButton button, int x, int y) {
  if (moveMode_) return {};
  // Stored for every button before the menu is chosen, because the commands read the position only
  // after this call has returned.
  clickX_ = static_cast<std::uint16_t>(x);
  clickY_ = static_cast<std::uint16_t>(y);
  if (button == MouseButton::kLeft) return {PressOutcome::Menu::kFunctions, {}};
  const HitResult hit = HitTest(plan_, clickX_, clickY_);
  if (button == MouseButton::kRight) return {PressOutcome::Menu::kEdit, EditMenuItemsFor(hit.Kind)};
  return {};
}

void PlanEditor::Image1MouseMove(int x, int y) {
  if (!moveMode_) return;
  PlaceMoveTarget(x, y);
}

void PlanEditor::Image1MouseUp(MouseButton, int x, int y) {
  if (!moveMode_) return;
  moveMode_ =
      false;  // first, so that a failing redraw cannot leave the record stuck to the pointer
  PlaceMoveTarget(x, y);
}

void PlanEditor::PlaceMoveTarget(int x, int y) {
  // A pointer outside the plan (a drag past its edge) is kept at the edge: a record stored at
  // x = 65531 could never be reached again.
  const QImage& picture = renderer_.Surface().Image();
  // The smaller of picture and visible part sets the limit: a picture 800 wide allows x from 0 to
  // 649, one 300 wide from 0 to 299. The inner max keeps clamp's upper bound from falling below
  // its lower one.
  const int width = picture.isNull() ? kVisibleSize : std::min(picture.width(), kVisibleSize);
  const int height = picture.isNull() ? kVisibleSize : std::min(picture.height(), kVisibleSize);
  const auto px = static_cast<std::uint16_t>(std::clamp(x, 0, std::max(width - 1, 0)));
  const auto py = static_cast<std::uint16_t>(std::clamp(y, 0, std::max(height - 1, 0)));
  // The position is compared with the current count at every movement, so a target past the
  // table's end writes nothing.
  if (moveTarget_.Kind == 'M' && moveTarget_.Position <= plan_.ModuleCount) {
    plan_.Modules[moveTarget_.Position].X = px;
    plan_.Modules[moveTarget_.Position].Y = py;
  } else if (moveTarget_.Kind == 'O' && moveTarget_.Position <= plan_.ObjectCount) {
    plan_.Objects[moveTarget_.Position].X = px;
    plan_.Objects[moveTarget_.Position].Y = py;
  }
  renderer_.RedrawPlan();
}

// A new record is painted straight over the present picture, without a full redraw. The icon goes
// first because it is opaque and would cover the caption.
void PlanEditor::N1Click() {
  const auto n = AddModule(plan_, clickX_, clickY_);
  if (!n) return;
  const TModule& module = plan_.Modules[*n];
  renderer_.DrawRecordIcon(module);
  renderer_.DrawRecordFrame(module, clBlue);
  renderer_.DrawRecordCaption(module);
}

void PlanEditor::N4Click() {
  const auto n = AddObject(plan_, clickX_, clickY_);
  if (!n) return;
  const TObject_& object = plan_.Objects[*n];
  renderer_.DrawRecordIcon(object);
  renderer_.DrawRecordFrame(object, clRed);
  renderer_.DrawRecordCaption(object);
}

// Unlike adding, removal has to bring back what the record covered, so the whole plan is painted
// again.
void PlanEditor::N2Click() {
  const HitResult hit = HitTest(plan_, clickX_, clickY_);
  if (hit.Kind != 'M') return;
  RemoveModule(plan_, hit.Position);
  renderer_.RedrawPlan();
}

void PlanEditor::N5Click() {
  const HitResult hit = HitTest(plan_, clickX_, clickY_);
  if (hit.Kind != 'O') return;
  RemoveObject(plan_, hit.Position);
  renderer_.RedrawPlan();
}

void PlanEditor::N7Click() {
  moveTarget_ = HitTest(plan_, clickX_, clickY_);
  moveMode_ = true;
}

}  // namespace kvortel
