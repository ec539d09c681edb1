/*
 * Checks PlanRenderer by filling in plan records, redrawing and probing single pixels of the
 * surface. A pass loads the plan picture, draws the links if options.communication is set, then
 * the modules and then the objects, so later items cover earlier ones. An Error ends the pass and
 * leaves on the surface what was drawn before it. The expected coordinates follow from a 40-pixel
 * icon cell that starts 20 pixels left of and above a record's position.
 */
#include "ui/plan/PlanRenderer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QPainter>

#include "core/Error.h"
#include "support/PlanFixture.h"

namespace kvortel {
namespace {

using testing::PlanFixture;

class PlanRendererTest : public PlanFixture {};

constexpr QRgb kBlue = ToRgb(clBlue);
constexpr QRgb kRed = ToRgb(clRed);
constexpr QRgb kOlive = ToRgb(clOlive);

// The expected values are in ARGB order with full alpha, the form QImage::pixel() returns, so
// converted colours can be compared with pixels directly.
TEST_F(PlanRendererTest, ColoursUseTheBgrLayout) {
  EXPECT_EQ(ToRgb(clRed), 0xFFFF0000U);
  EXPECT_EQ(ToRgb(clBlue), 0xFF0000FFU);
  EXPECT_EQ(ToRgb(clLime), 0xFF00FF00U);
  EXPECT_EQ(ToRgb(clOlive), 0xFF808000U);
}

TEST_F(PlanRendererTest, AModuleIsIconFrameAndCaption) {
  plan.ModuleCount = 1;
  // The empty icon name makes the renderer fall back to the chip picture; an object without one
  // gets the question picture.
  plan.Modules[1] = {"", 7, 100, 100, ""};
  renderer.RedrawPlan();
  EXPECT_EQ(surface.Image().size(), QSize(300, 300));
  for (int i = 79; i <= 120; ++i) {
    ASSERT_EQ(Pixel(79, i), kBlue) << i;  // columns X-21 and X+20, rows likewise
    ASSERT_EQ(Pixel(120, i), kBlue) << i;
    ASSERT_EQ(Pixel(i, 79), kBlue) << i;
    ASSERT_EQ(Pixel(i, 120), kBlue) << i;
  }
  EXPECT_EQ(Pixel(78, 100), kPlanColour);
  EXPECT_EQ(Pixel(121, 100), kPlanColour);
  EXPECT_EQ(Pixel(80, 80), kChipColour);  // icon cell X-20..X+19
  EXPECT_EQ(Pixel(119, 119), kChipColour);
  // The exact glyph shapes depend on the font, so the test counts black pixels in the caption's
  // area and asks for more than 10 instead of comparing an image.
  int captionPixels = 0;  // "M7" at X-8, Y-6, in black
  for (int y = 94; y < 108; ++y) {
    for (int x = 92; x < 112; ++x) captionPixels += Pixel(x, y) == 0xFF000000 ? 1 : 0;
  }
  EXPECT_GT(captionPixels, 10);
}

TEST_F(PlanRendererTest, AnObjectHasATwoPixelBorder) {
  plan.ObjectCount = 1;
  plan.Objects[1] = {"", 0, 3, 100, 100, ""};
  renderer.RedrawPlan();
  // Columns 79 and 120 match a module's frame; 78 and 121 are the extra ring outside it.
  for (const int edge : {78, 79, 120, 121}) {
    EXPECT_EQ(Pixel(edge, 100), kRed) << edge;
    EXPECT_EQ(Pixel(100, edge), kRed) << edge;
  }
  EXPECT_EQ(Pixel(77, 100), kPlanColour);
  EXPECT_EQ(Pixel(122, 100), kPlanColour);
  EXPECT_EQ(Pixel(80, 85), kQuestionColour);
}

TEST_F(PlanRendererTest, IconsAreScaledIntoTheirCell) {
  // A new QImage is not initialised, and two of its quarters stay unpainted, so the probes below
  // avoid them. Scaled by 4, source pixels 0..4 cover 80..99 and 5..9 cover 100..119.
  QImage quarters(10, 10, QImage::Format_RGB32);
  QPainter painter(&quarters);
  painter.fillRect(0, 0, 5, 5, QColor(0xFF, 0, 0xFF));
  painter.fillRect(5, 5, 5, 5, QColor(0, 0xFF, 0xFF));
  // Ends the painting before the image is saved.
  painter.end();
  quarters.save("Object/lamp.bmp", "BMP");
  plan.ObjectCount = 1;
  plan.Objects[1] = {"", 0, 1, 100, 100, "Lamp.BMP"};  // letter case as written on Windows
  renderer.RedrawPlan();
  // Probes keep clear of the caption "O1" at X-8, Y-6.
  EXPECT_EQ(Pixel(80, 80), 0xFFFF00FFU);
  EXPECT_EQ(Pixel(99, 90), 0xFFFF00FFU);
  EXPECT_EQ(Pixel(100, 100 + 8), 0xFF00FFFFU);
  EXPECT_EQ(Pixel(119, 119), 0xFF00FFFFU);
}

TEST_F(PlanRendererTest, LinksRunUnderTheIconsAndOnlyToRealModules) {
  plan.ModuleCount = 1;
  plan.Modules[1] = {"", 1, 40, 40, ""};
  plan.ObjectCount = 3;
  plan.Objects[1] = {"", 1, 1, 240, 240, ""};
  plan.Objects[2] = {"", 0, 2, 240, 40, ""};  // no module: no link
  plan.Objects[3] = {"", 9, 3, 40, 240, ""};  // past the module table: no link
  options.communication = true;
  renderer.RedrawPlan();
  // Halfway along the diagonal from (40, 40) to (240, 240).
  EXPECT_EQ(Pixel(140, 140), kOlive);
  // The frame ends at 40+20 = 60, so 62 is past it.
  EXPECT_EQ(Pixel(62, 62), kOlive);       // just outside the module's frame
  EXPECT_EQ(Pixel(50, 50), kChipColour);  // the icon covers the link's end
  // This point and the next are where links from objects 2 and 3 to module 1 would have their
  // middle.
  EXPECT_EQ(Pixel(140, 40), kPlanColour);
  EXPECT_EQ(Pixel(40, 140), kPlanColour);
  options.communication = false;
  renderer.RedrawPlan();
  EXPECT_EQ(Pixel(140, 140), kPlanColour);
}

TEST_F(PlanRendererTest, LaterRecordsCoverEarlierOnesAndEdgesClip) {
  SaveBitmap("Object/b.bmp", 4, 4, 0xFF0000AA);
  plan.ModuleCount = 2;
  plan.Modules[1] = {"", 1, 100, 100, ""};
  plan.Modules[2] = {"", 2, 100, 100, "b.bmp"};
  plan.ObjectCount = 2;
  plan.Objects[1] = {"", 0, 1, 200, 200, ""};
  plan.Objects[2] = {"", 0, 2, 5, 5, ""};  // icon cell from -15: clipped, no error
  // Module 1 now shares its position with object 1, and module 2 stays alone at (100, 100). The
  // module's left frame column and the object's inner border column both fall on 200-21 = 179, so
  // that pixel shows which was drawn last.
  plan.Modules[1].X = plan.Objects[1].X = 200;
  plan.Modules[1].Y = plan.Objects[1].Y = 200;
  renderer.RedrawPlan();
  EXPECT_EQ(Pixel(100, 100), 0xFF0000AAU);
  EXPECT_EQ(Pixel(179, 200), kRed);  // the object's frame over the module's
  EXPECT_EQ(Pixel(0, 0), kQuestionColour);
  // The outer border column is 5+21 = 26, so the part inside the surface is still drawn.
  EXPECT_EQ(Pixel(26, 5), kRed);
}

TEST_F(PlanRendererTest, AMissingIconStopsThePass) {
  plan.ModuleCount = 4;
  for (std::uint16_t i = 1; i <= 4; ++i) {
    plan.Modules[i] = {"", static_cast<std::uint8_t>(i), static_cast<std::uint16_t>(i * 60), 50,
                       ""};
  }
  plan.Modules[3].Icon = "missing.bmp";
  plan.ObjectCount = 1;
  plan.Objects[1] = {"", 0, 1, 150, 200, ""};
  try {
    renderer.RedrawPlan();
    // FAIL() leaves the test, so the pixel checks below run only after an error was caught.
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file \"Object/missing.bmp\". File not found");
  }
  // Modules 1 and 2 were drawn before the third failed and remain; module 4 and the object were
  // never reached.
  EXPECT_EQ(Pixel(60, 50), kChipColour);
  EXPECT_EQ(Pixel(120, 50), kChipColour);
  EXPECT_EQ(Pixel(240, 50), kPlanColour);
  EXPECT_EQ(Pixel(150, 200), kPlanColour);
}

TEST_F(PlanRendererTest, AFailedPictureLoadKeepsTheSurface) {
  renderer.RedrawPlan();
  options.file_BMP = "other.bmp";
  // Two different failures are tried, first a file that does not exist and then one that is no
  // bitmap. Neither may disturb the 300 by 300 surface already loaded.
  EXPECT_THROW(renderer.LoadPlanImage(), Error);
  dir.Write("other.bmp", "not a picture");
  try {
    renderer.LoadPlanImage();
    ADD_FAILURE() << "an invalid picture loaded";
  } catch (const Error& error) {
    EXPECT_STREQ(error.what(), "Bitmap image is not valid");
  }
  EXPECT_EQ(surface.Image().size(), QSize(300, 300));
  SaveBitmap("other.bmp", 120, 80, kPlanColour);
  // The same name loads once the file is valid, so an earlier failure must not be remembered.
  renderer.LoadPlanImage();
  EXPECT_EQ(surface.Image().size(), QSize(120, 80));  // the surface takes the picture's size
}

// An Ini.ini copied from Windows names the picture in CP1251; on Linux the file has the UTF-8 name.
TEST_F(PlanRendererTest, APictureNamedInCp1251LoadsFromItsUtf8Name) {
  SaveBitmap("план.bmp", 120, 80, kPlanColour);
  options.file_BMP = "\xEF\xEB\xE0\xED.bmp";  // план.bmp
  renderer.RedrawPlan();
  EXPECT_EQ(surface.Image().size(), QSize(120, 80));
}

TEST_F(PlanRendererTest, AnIconChangedOnDiskShowsAtTheNextDrawing) {
  plan.ModuleCount = 1;
  plan.Modules[1] = {"", 1, 100, 100, ""};
  renderer.RedrawPlan();
  SaveBitmap("Object/chip.bmp", 16, 16, 0xFF123456);  // same size
  // UTIME_OMIT leaves the access time alone. The modification time becomes 1000 seconds after the
  // epoch, so the changed file looks older than the one already drawn, and a check for a newer
  // time would miss it.
  const timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
  ::utimensat(AT_FDCWD, "Object/chip.bmp", times, 0);
  renderer.RedrawPlan();
  EXPECT_EQ(Pixel(100, 100), 0xFF123456U);
}

}  // namespace
}  // namespace kvortel
