/*
 * Checks that a picture changed on disk after it was drawn shows at the next drawing, whether the
 * BitmapCache watches folders or looks at files. A test case pairs that flag with one Change;
 * ExpectShownBy draws the plan, applies the change, draws again and compares one pixel. The
 * picture names are relative, so the current directory is part of the state under test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "core/Error.h"
#include "support/PlanFixture.h"
#include "support/TempDir.h"
#include "ui/plan/BitmapCache.h"
#include "ui/plan/PlanRenderer.h"
#include "ui/plan/PlanSurface.h"

namespace kvortel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The alpha byte is FF because QImage::pixel() reports RGB32 pixels as opaque.
constexpr QRgb kBefore = 0xFF102030;
constexpr QRgb kAfter = 0xFF405060;

void Fill(const std::string& name, int size, QRgb colour) {
  QImage image(size, size, QImage::Format_RGB32);
  image.fill(colour);
  image.save(QString::fromStdString(name), "BMP");
}

// Rewrites the file with the same size and modification time: only its change time, its identity
// or the folder's events tell.
void Rewrite(const std::string& name, const std::string& as, int size) {
  // The times are read before Fill, since both names may mean the same file and writing would
  // replace them. For the file length to stay the same, the size passed in must be that of the
  // earlier picture.
  struct stat before {};
  ::stat(as.c_str(), &before);
  Fill(name, size, kAfter);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ::utimensat(AT_FDCWD, name.c_str(), times, 0);
}

// A change on disk after a drawing, and the pixel that shows it at the next drawing (none: the
// drawing fails for the missing icon).
struct Change {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture; the second folder is
  // handed in instead.
  void (*make)(const TempDir& elsewhere);
  int x, y;
  std::optional<QRgb> shown;
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const Change& change, std::ostream* out) {
  *out << change.name;
}

// The module at (100, 100) has its icon in 80..119 and its caption from (92, 94), so (85, 85)
// shows bare icon, while (5, 5) shows bare plan.
const Change kChanges[] = {
    {"IconRewritten", [](const TempDir&) { Rewrite("Object/a.bmp", "Object/a.bmp", 16); }, 85, 85,
     kAfter},
    {"IconReplacedByRename",
     [](const TempDir&) {
       Rewrite("Object/a.tmp", "Object/a.bmp", 16);
       fs::rename("Object/a.tmp", "Object/a.bmp");
     },
     85, 85, kAfter},
    {"FolderReplaced",
     [](const TempDir&) {
       fs::create_directory("New");
       Fill("New/a.bmp", 16, kAfter);
       // The old folder has to move away first, because a rename onto a folder that is not empty
       // fails.
       fs::rename("Object", "Old");
       fs::rename("New", "Object");
     },
     85, 85, kAfter},
    {"OtherCurrentFolder",
     [](const TempDir& elsewhere) {
       fs::create_directory(elsewhere.Path("Object"));
       Fill(elsewhere.Path("Object/a.bmp"), 16, kAfter);
       // Without this copy the drawing would fail on the plan picture before it reached the icon.
       fs::copy_file("plan.bmp", elsewhere.Path("plan.bmp"));
       fs::current_path(elsewhere.Root());
     },
     85, 85, kAfter},
    {"IconDeleted", [](const TempDir&) { fs::remove("Object/a.bmp"); }, 85, 85, std::nullopt},
    {"PictureRewritten", [](const TempDir&) { Rewrite("plan.bmp", "plan.bmp", 300); }, 5, 5,
     kAfter},
};

// Folders watched for changes, or every file looked at.
class PictureChangesTest : public testing::PlanFixture,
                           public ::testing::WithParamInterface<std::tuple<bool, Change>> {
 protected:
  PictureChangesTest() {
    Fill("Object/a.bmp", 16, kBefore);
    plan.ModuleCount = 1;
    plan.Modules[1] = {"", 1, 100, 100, "a.bmp"};
  }

  void ExpectShownBy(const std::function<void()>& drawing) {
    const Change& change = std::get<1>(GetParam());
    // The second pass runs over pictures the first has already loaded, so the change meets a
    // filled cache.
    painter.RedrawPlan();
    painter.RedrawPlan();
    change.make(elsewhere);
    if (!change.shown) {
      EXPECT_THROW(drawing(), Error);
      return;
    }
    drawing();
    EXPECT_EQ(drawn.Image().pixel(change.x, change.y), *change.shown);
  }

  TempDir elsewhere;
  // The order of these three members matters: the surface refers to the cache and the renderer to
  // the surface, and members are built in order of declaration.
  BitmapCache cache{std::get<0>(GetParam())};
  PlanSurface drawn{cache};
  PlanRenderer painter{plan, options, drawn};
};

TEST_P(PictureChangesTest, ShowAtTheNextRedraw) {
  ExpectShownBy([&] { painter.RedrawPlan(); });
}

TEST_P(PictureChangesTest, ShowAtTheNextSingleDrawing) {
  ExpectShownBy([&] {
    // Drawing one icon does not bring in the plan picture, so it is loaded here for the case that
    // rewrites plan.bmp.
    painter.LoadPlanImage();
    painter.DrawRecordIcon(plan.Modules[1]);
  });
}

INSTANTIATE_TEST_SUITE_P(, PictureChangesTest,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kChanges)),
                         [](const auto& info) {
                           // GoogleTest accepts letters, digits and underscores here and needs
                           // unique names, which limits what Change::name may hold. Two flags and
                           // six changes give 12 cases for each test, such as WatchedIconDeleted.
                           return std::string(std::get<0>(info.param) ? "Watched" : "Looked") +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace kvortel
