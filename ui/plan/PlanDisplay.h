#pragma once

#include "core/Plan.h"
#include "core/Records.h"
#include "ui/plan/BitmapCache.h"
#include "ui/plan/PlanEditor.h"
#include "ui/plan/PlanRenderer.h"
#include "ui/plan/PlanSurface.h"
#include "ui/plan/StatusMarkers.h"

namespace kvortel {

// The plan as the window shows it: the picture surface and its pictures, the drawing of records
// and links, the status markers, and editing with the mouse. Over the station's plan and options.
struct PlanDisplay {
  PlanDisplay(Plan& plan, const TOptions& options)
      : renderer(plan, options, surface), markers(plan, renderer), editor(plan, renderer) {}
  PlanDisplay(const PlanDisplay&) = delete;
  PlanDisplay& operator=(const PlanDisplay&) = delete;

  BitmapCache bitmaps;
  PlanSurface surface{bitmaps};
  PlanRenderer renderer;
  StatusMarkers markers;
  PlanEditor editor;
};

}  // namespace kvortel
