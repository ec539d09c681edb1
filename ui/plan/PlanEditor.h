#pragma once

#include <cstdint>

#include "core/Plan.h"
#include "core/PlanGeometry.h"
#include "ui/plan/PlanRenderer.h"

namespace kvortel {

enum class MouseButton { kLeft, kRight, kOther };

// Which entries of the edit menu show, by what lies under the press.
struct EditMenuItems {
  bool N1 = false;  // "Добавить модуль"
  bool N2 = false;  // "Удалить модуль"
  bool N3 = false;  // "Свойства модуля"
  bool N4 = false;  // "Добавить объект"
  bool N5 = false;  // "Удалить объект"
  bool N6 = false;  // "Свойство объекта"
  bool N7 = false;  // "Переместить"

  bool operator==(const EditMenuItems&) const = default;
};

EditMenuItems EditMenuItemsFor(char kind);

// What the view is to do after a press.
struct PressOutcome {
  enum class Menu { kNone, kFunctions, kEdit } menu = Menu::kNone;
  EditMenuItems items;  // for the edit menu
};

// Mouse editing of the plan: a right press offers adding, removing or moving the record under
// it; a chosen move makes the record follow the pointer, with a full redraw at every movement,
// until a button is released. While moving, presses are ignored.
class PlanEditor {
 public:
  PlanEditor(Plan& plan, PlanRenderer& renderer) : plan_(plan), renderer_(renderer) {}

  PressOutcome Image1MouseDown(MouseButton button, int x, int y);
  void Image1MouseMove(int x, int y);
  void Image1MouseUp(MouseButton button, int x, int y);

  void N1Click();  // add a module at the press
  void N2Click();  // remove the module under the press
  void N4Click();  // add an object at the press
  void N5Click();  // remove the object under the press
  void N7Click();  // start moving the record under the press

  std::uint16_t ClickX() const { return clickX_; }
  std::uint16_t ClickY() const { return clickY_; }
  bool MoveMode() const { return moveMode_; }
  const HitResult& MoveTarget() const { return moveTarget_; }
  void ResetMoveMode() { moveMode_ = false; }

 private:
  void PlaceMoveTarget(int x, int y);

  Plan& plan_;
  PlanRenderer& renderer_;
  std::uint16_t clickX_ = 0;
  std::uint16_t clickY_ = 0;
  bool moveMode_ = false;
  HitResult moveTarget_;
};

}  // namespace kvortel
