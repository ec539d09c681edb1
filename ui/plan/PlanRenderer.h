#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/Plan.h"
#include "core/PlanDrawing.h"
#include "core/Records.h"
#include "ui/plan/NameHash.h"
#include "ui/plan/PlanSurface.h"

namespace kvortel {

// Paints the plan: the picture, the links, and every module and object as an icon in a 40 x 40
// cell, a square frame and a caption ("M" or "O" and the record's code). Later records cover
// earlier ones, objects cover modules, icons cover links. An error (a missing picture or icon)
// stops the pass where it happens.
class PlanRenderer final : public PlanDrawing {
 public:
  PlanRenderer(const Plan& plan, const TOptions& options, PlanSurface& surface)
      : plan_(plan), options_(options), surface_(surface) {}

  void RedrawPlan() override;
  void LoadPlanImage() override;
  void DrawLinks() override;
  void DrawModules() override;
  void DrawObjects() override;

  // The icon file scaled into the cell of centre x, y: pixels x-20..x+19 by y-20..y+19.
  void DrawIcon(std::string_view fileName, int x, int y);
  // A square outline with the current pen: columns x-s and x+s-1, rows y-s and y+s-1.
  void DrawFrame(int x, int y, int s);
  void DrawCaption(int x, int y, std::string_view text) { surface_.TextOut(x, y, text); }

  // "Object\" and the record's icon, or the default icon of its kind.
  static std::string IconFile(const TModule& module);
  static std::string IconFile(const TObject_& object);

  // The pieces of one record's look: its icon, its frame (one square for a module, two for an
  // object) in a colour, its caption in black.
  void DrawRecordIcon(const TModule& module) { DrawIcon(IconFile(module), module.X, module.Y); }
  void DrawRecordIcon(const TObject_& object) { DrawIcon(IconFile(object), object.X, object.Y); }
  void DrawRecordFrame(const TModule& module, TColor colour);
  void DrawRecordFrame(const TObject_& object, TColor colour);
  void DrawRecordCaption(const TModule& module);
  void DrawRecordCaption(const TObject_& object);

  PlanSurface& Surface() { return surface_; }

 private:
  const Plan& plan_;
  const TOptions& options_;
  PlanSurface& surface_;
  // Where each icon name was last found on disk; looked up again when that file is gone.
  std::unordered_map<std::string, std::string, NameHash, std::equal_to<>> iconPaths_;
};

}  // namespace kvortel
