#include "web/WebPlanAssets.h"

#include <QBuffer>
#include <QImage>
#include <optional>

#include "core/Error.h"
#include "ui/plan/BitmapCache.h"
#include "ui/plan/PlanRenderer.h"
#include "ui/plan/PlanSurface.h"
#include "web/WebPlanJson.h"
#include "web/WebPlanSprites.h"

namespace kvortel {
namespace {

// The pixels alone: a colour profile or gamma carried over from the plan's picture would make the
// browser convert the colours, and the page would no longer match the window.
QByteArray Png(const QImage& image) {
  if (image.isNull()) return {};
  const QImage bare(image.constBits(), image.width(), image.height(), image.bytesPerLine(),
                    image.format());
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  bare.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

WebPlanAssets::WebPlanAssets(const Plan& plan, const TOptions& options)
    : plan_(plan), options_(options) {}

void WebPlanAssets::Render() {
  // Without folder watching: one drawing, and each file is looked at as it is needed.
  BitmapCache bitmaps(false);
  PlanSurface surface(bitmaps);
  PlanRenderer renderer(plan_, options_, surface);
  std::optional<Error> failure;
  try {
    renderer.RedrawPlan();
  } catch (const Error& error) {
    failure = error;
  }
  WebPlanSprites sprites(plan_, options_, bitmaps);
  try {
    sprites.Draw();
  } catch (const Error& error) {
    if (!failure) failure = error;
  }
  ++version_;
  planPng_ = Png(surface.Image());
  spritesPng_ = Png(sprites.Sheet());
  planJson_ = WebPlanJson(version_, surface.Image().size(), plan_, sprites);
  if (failure) throw *failure;
}

}  // namespace kvortel
