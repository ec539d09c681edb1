#pragma once

#include <QByteArray>

#include "core/Plan.h"
#include "core/Records.h"

namespace kvortel {

// What the web page draws the plan from (see web/Protocol.md): the static plan as the desktop's
// renderer paints it before any state, the sprites the page composes the live markers from, and
// the geometry that places them. Rendered by the desktop's own drawing code, so that the page
// shows the plan pixel for pixel as the window does. Needs a QGuiApplication: captions are drawn
// in a font. Names and files resolve as the window's drawing resolves them (from the current
// directory).
class WebPlanAssets {
 public:
  // Keeps references: plan and options must outlive this object. Nothing is drawn until Render().
  WebPlanAssets(const Plan& plan, const TOptions& options);

  // Draws everything anew (again after a reload); the version goes up by one each time. A missing
  // picture or icon stops the drawing where it happens, as on the desktop: what was drawn up to
  // there is kept and served (plan, sprites and geometry of a new version), then the error
  // (kvortel::Error) is raised for the caller to report.
  void Render();

  // 0 before the first Render().
  int Version() const { return version_; }
  const QByteArray& PlanJson() const { return planJson_; }
  const QByteArray& PlanPng() const { return planPng_; }
  const QByteArray& SpritesPng() const { return spritesPng_; }

 private:
  const Plan& plan_;
  const TOptions& options_;
  int version_ = 0;
  QByteArray planJson_;
  QByteArray planPng_;
  QByteArray spritesPng_;
};

}  // namespace kvortel
