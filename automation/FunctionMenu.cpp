/*
 * Builds the menu for a press on the plan and acts on the chosen tag. BuildFunctionMenu stores the
 * press point and the positions of the listed functions, and the later click and code lookup read
 * them, so it has to run first for each press.
 */
#include "automation/FunctionMenu.h"

#include "core/RecordTag.h"

namespace kvortel {

void FunctionMenu::AddFunctionMenuItem(std::string caption) {
  entries_.push_back({std::move(caption), static_cast<int>(entries_.size())});
}

void FunctionMenu::BuildFunctionMenu(std::uint16_t clickX, std::uint16_t clickY) {
  clickX_ = clickX;
  clickY_ = clickY;
  const HitResult hit = HitTest(plan_, clickX, clickY);
  // Clearing comes before the return for empty ground, so no entry of an earlier press remains.
  entries_.clear();
  functionMenuMap_.clear();
  if (hit.Kind == 'N') return;
  AddFunctionMenuItem("Click");
  AddFunctionMenuItem("-");
  for (std::uint16_t k = 1; k <= plan_.FunctionCount; ++k) {
    const TFunction_& function = plan_.Functions[k];
    // Parent is a position within modules or within objects, so the kind has to match too: object
    // 3 does not get the functions of module 3.
    const bool ownerKind = function.IsModule ? hit.Kind == 'M' : hit.Kind == 'O';
    if (ownerKind && function.Parent == hit.Position) {
      AddFunctionMenuItem(function.Name);
      functionMenuMap_.push_back(k);
    }
  }
}

void FunctionMenu::FunctionMenuItemClick(int tag) {
  if (tag == 0) return ClickAtMouse();
  const auto index = static_cast<std::size_t>(tag - 2);
  if (tag < 2 || index >= functionMenuMap_.size()) return;
  const TFunction_& chosen = plan_.Functions[functionMenuMap_[index]];
  if (const auto function = FindFunction(plan_, chosen.Code)) {
    actions_.ExecuteActions(function->Command);
  }
}

std::optional<std::uint16_t> FunctionMenu::FunctionCode(int tag) const {
  const auto index = static_cast<std::size_t>(tag - 2);
  if (tag < 2 || index >= functionMenuMap_.size()) return std::nullopt;
  return plan_.Functions[functionMenuMap_[index]].Code;
}

void FunctionMenu::ClickAtMouse() {
  for (std::uint16_t i = 1; i <= plan_.ModuleCount; ++i) {
    const TModule& m = plan_.Modules[i];
    if (IsUnderPoint(m.X, m.Y, clickX_, clickY_)) caption_.SetCaption(RecordTag('M', i));
  }
  // Objects come after modules, so an object under the press replaces a module's tag in the
  // caption.
  for (std::uint16_t i = 1; i <= plan_.ObjectCount; ++i) {
    TObject_& o = plan_.Objects[i];
    if (!IsUnderPoint(o.X, o.Y, clickX_, clickY_)) continue;
    caption_.SetCaption(RecordTag('O', i));
    o.On = !o.On;
    markers_.DrawObjectMarkers(i);
  }
}

}  // namespace kvortel
