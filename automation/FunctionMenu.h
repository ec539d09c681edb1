#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "automation/Actions.h"
#include "automation/Interfaces.h"
#include "core/Plan.h"
#include "core/PlanGeometry.h"
#include "core/PlanLookup.h"

namespace kvortel {

// One entry of the plan's function menu. Tag 0 is "Click", 1 the separator "-", 2 and up the
// functions in the order they were added.
struct FunctionMenuEntry {
  std::string Caption;  // CP1251
  int Tag = 0;

  bool operator==(const FunctionMenuEntry&) const = default;
};

// The function menu that a left press on the plan opens, as a model the window shows: built for
// the record under the press, it lists "Click" and the functions of that record by position (not
// by code), and runs the chosen entry.
class FunctionMenu {
 public:
  FunctionMenu(Plan& plan, ActionRunner& actions, MarkerPainter& markers, WindowCaption& caption)
      : plan_(plan), actions_(actions), markers_(markers), caption_(caption) {}

  // Rebuilds the entries for the press at (ClickX, ClickY); on empty ground there are none.
  void BuildFunctionMenu(std::uint16_t clickX, std::uint16_t clickY);
  const std::vector<FunctionMenuEntry>& Entries() const { return entries_; }

  void FunctionMenuItemClick(int tag);
  // The code of the function the entry of `tag` runs; none for "Click", the separator and tags
  // the menu does not have.
  std::optional<std::uint16_t> FunctionCode(int tag) const;

  // "Click": names every record under the press in the window's caption, the last one staying,
  // and switches the On flag of every object there.
  void ClickAtMouse();

 private:
  void AddFunctionMenuItem(std::string caption);

  Plan& plan_;
  ActionRunner& actions_;
  MarkerPainter& markers_;
  WindowCaption& caption_;
  std::uint16_t clickX_ = 0;
  std::uint16_t clickY_ = 0;
  std::vector<FunctionMenuEntry> entries_;
  std::vector<std::uint16_t> functionMenuMap_;  // function position for the entry of tag j + 2
};

}  // namespace kvortel
