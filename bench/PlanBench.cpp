/*
 * Times a full redraw of a synthetic plan in three setups: bitmap cache on, cache off, and no
 * folder watching. FullPlan writes the picture and icon files to a temporary folder, makes it the
 * current directory and fills the plan, all outside the timed loop, which holds only RedrawPlan. A
 * QApplication has to exist first, so main creates it before any benchmark runs.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Plan.h"
#include "core/RecordTag.h"
#include "support/TempDir.h"
#include "ui/plan/BitmapCache.h"
#include "ui/plan/PlanRenderer.h"
#include "ui/plan/PlanSurface.h"

namespace {

using namespace kvortel;

// A full plan: a 650 x 650 picture, 32 modules and 256 objects each with its own 32 x 32 icon
// file, links on.
class FullPlan {
 public:
  explicit FullPlan(bool watchFolders = true) : bitmaps_(watchFolders) {
    // The picture and icon names are relative, so the process stays in the temporary folder while
    // the fixture lives; the destructor needs the old directory to go back.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Root());
    std::filesystem::create_directory("Object");
    Save("plan.bmp", 650, 650, 0xFFF0F0E0);
    options_.file_BMP = "plan.bmp";
    options_.communication = true;
    plan_->ModuleCount = 32;
    for (std::uint16_t i = 1; i <= 32; ++i) {
      const std::string icon = RecordTag('m', i) + ".bmp";
      Save("Object/" + icon, 32, 32, 0xFF000000U | (i * 7919U));
      plan_->Modules[i] = {"", static_cast<std::uint8_t>(i),
                           static_cast<std::uint16_t>(20 + i * 19), 30, icon};
    }
    plan_->ObjectCount = 256;
    for (std::uint16_t i = 1; i <= 256; ++i) {
      const std::string icon = RecordTag('o', i) + ".bmp";
      // From i = 161 the product needs more than 24 bits (161 * 104729 = 16861369); the excess
      // lands in the alpha byte, already 0xFF, so the icon stays opaque.
      Save("Object/" + icon, 32, 32, 0xFF000000U | (i * 104729U));
      plan_->Objects[i] = {"",
                           static_cast<std::uint8_t>(1 + i % 32),
                           static_cast<std::uint8_t>(i),
                           static_cast<std::uint16_t>(25 + (i % 16) * 38),
                           static_cast<std::uint16_t>(80 + (i / 16) * 34),
                           icon};
    }
  }
  // The body runs before the members are destroyed, so the process has left the folder by the time
  // dir_ goes.
  ~FullPlan() { std::filesystem::current_path(previous_); }

  PlanRenderer& Renderer() { return renderer_; }
  BitmapCache& Bitmaps() { return bitmaps_; }

 private:
  static void Save(const std::string& name, int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    image.save(QString::fromStdString(name), "BMP");
  }

  testing::TempDir dir_;
  std::filesystem::path previous_;
  std::unique_ptr<Plan> plan_ = std::make_unique<Plan>();
  TOptions options_;
  // Keep this order: members are built as declared, and bitmaps_ is handed to surface_, which is
  // handed to renderer_.
  BitmapCache bitmaps_;
  PlanSurface surface_{bitmaps_};
  PlanRenderer renderer_{*plan_, options_, surface_};
};

void BM_RedrawFullPlan(benchmark::State& state) {
  FullPlan plan;
  plan.Bitmaps().SetEnabled(state.range(0) != 0);
  for (auto _ : state) plan.Renderer().RedrawPlan();
}
BENCHMARK(BM_RedrawFullPlan)->Arg(1)->ArgName("cached")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RedrawFullPlan)->Arg(0)->ArgName("cached")->Unit(benchmark::kMillisecond);

// Cached, but every file looked at on each request, as where folders cannot be watched.
void BM_RedrawFullPlanUnwatched(benchmark::State& state) {
  FullPlan plan(false);
  for (auto _ : state) plan.Renderer().RedrawPlan();
}
BENCHMARK(BM_RedrawFullPlanUnwatched)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);  // fonts for the captions
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
