/*
 * Moves the process into a temporary folder, saves solid-colour bitmaps there, and wires renderer
 * and markers over one shared plan and surface. Tests draw through these objects and check the
 * result with Pixel().
 */
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Plan.h"
#include "core/Records.h"
#include "support/TempDir.h"
#include "ui/plan/BitmapCache.h"
#include "ui/plan/Colors.h"
#include "ui/plan/PlanRenderer.h"
#include "ui/plan/PlanSurface.h"
#include "ui/plan/StatusMarkers.h"

namespace kvortel::testing {

// A small installation in a temporary current directory: a white 300 x 300 plan and one-colour
// icons, with the renderer and markers over them.
class PlanFixture : public ::testing::Test {
 protected:
  // QRgb is 0xAARRGGBB, with alpha 0xFF as for an opaque pixel.
  static constexpr QRgb kPlanColour = 0xFFFFFFFF;
  static constexpr QRgb kChipColour = 0xFF204060;      // default module icon
  static constexpr QRgb kQuestionColour = 0xFF608040;  // default object icon

  PlanFixture() {
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir.Root());
    // Bitmap names are relative, so the directory change comes first; the folder must exist
    // because QImage does not create it.
    std::filesystem::create_directory("Object");
    SaveBitmap("plan.bmp", 300, 300, kPlanColour);
    SaveBitmap("Object/chip.bmp", 16, 16, kChipColour);
    SaveBitmap("Object/question.bmp", 16, 16, kQuestionColour);
    options.file_BMP = "plan.bmp";
  }
  // Runs before the members are destroyed, so the process has left the folder by the time dir
  // goes.
  ~PlanFixture() override { std::filesystem::current_path(previous_); }

  static void SaveBitmap(const std::string& name, int width, int height, QRgb colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    image.save(QString::fromStdString(name), "BMP");
  }

  QRgb Pixel(int x, int y) const { return surface.Image().pixel(x, y); }

  TempDir dir;
  // Keep this declaration order: it is the construction order, and later members take earlier ones
  // as arguments.
  std::unique_ptr<Plan> owner = std::make_unique<Plan>();
  Plan& plan = *owner;
  TOptions options;
  BitmapCache bitmaps;
  PlanSurface surface{bitmaps};
  PlanRenderer renderer{plan, options, surface};
  StatusMarkers markers{plan, renderer};

 private:
  std::filesystem::path previous_;
};

}  // namespace kvortel::testing
