#pragma once

namespace kvortel {

// The drawing steps of the plan view, which start-up and a confirmed configuration run.
class PlanDrawing {
 public:
  virtual ~PlanDrawing() = default;

  // The picture, the links when switched on, then the modules, then the objects.
  virtual void RedrawPlan() = 0;
  virtual void LoadPlanImage() = 0;
  virtual void DrawLinks() = 0;
  virtual void DrawModules() = 0;
  virtual void DrawObjects() = 0;
};

}  // namespace kvortel
