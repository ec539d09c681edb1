/*
 * Finds the record under a point by scanning both tables in full, each hit replacing the one
 * before.
 */
#include "core/PlanGeometry.h"

namespace kvortel {

HitResult HitTest(const Plan& plan, std::uint16_t pointX, std::uint16_t pointY) {
  HitResult result;
  for (std::uint16_t i = 1; i <= plan.ModuleCount; ++i) {
    const TModule& m = plan.Modules[i];
    if (IsUnderPoint(m.X, m.Y, pointX, pointY)) result = {'M', i};
  }
  // Objects come second so that they win over modules.
  for (std::uint16_t i = 1; i <= plan.ObjectCount; ++i) {
    const TObject_& o = plan.Objects[i];
    if (IsUnderPoint(o.X, o.Y, pointX, pointY)) result = {'O', i};
  }
  return result;
}

}  // namespace kvortel
