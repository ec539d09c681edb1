/*
 * Checks that the pictures and JSON made by WebPlanAssets let a page rebuild, pixel for pixel,
 * what the desktop code draws. The fixture writes patterned pictures and fills plan and options; a
 * test then calls assets.Render() before it reads PlanPng(), SpritesPng() or PlanJson().
 * PageCanvas replays the markers from those three results, while renderer and markers draw the
 * same steps on surface, and Difference compares the two pictures. Both sides keep a blink phase
 * of their own, so they must be given the same steps in the same order.
 */
#include "web/WebPlanAssets.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <set>
#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "support/PlanFixture.h"

namespace kvortel {
namespace {

using testing::PlanFixture;

// Colours as web/Protocol.md names them for the page.
constexpr QRgb kPageLime = 0xFF00FF00;
constexpr QRgb kPageBlue = 0xFF0000FF;
// Red is both the frame of an object that is off and the filling of a warning square.
constexpr QRgb kPageRed = 0xFFFF0000;

// A record's state at one moment. In PageCanvas, warning chooses between square and icon, error
// adds the sign, and on picks the frame's colour.
struct Flags {
  bool on = false;
  bool error = false;
  bool warning = false;
};

// The page's canvas as web/Protocol.md and the desktop's marker steps tell it: plan.png, sprite
// parts drawn at integer places, and filled rectangles. This is what the page's script must do.
class PageCanvas {
 public:
  // Both pictures become ARGB32, so that pixel values can be copied and compared as plain QRgb
  // numbers.
  PageCanvas(const QByteArray& planPng, const QByteArray& spritesPng, const QByteArray& planJson)
      : canvas_(QImage::fromData(planPng, "PNG").convertToFormat(QImage::Format_ARGB32)),
        sprites_(QImage::fromData(spritesPng, "PNG").convertToFormat(QImage::Format_ARGB32)),
        json_(QJsonDocument::fromJson(planJson).object()) {}

  const QImage& Image() const { return canvas_; }

  // Later steps paint over earlier ones, so their order decides the result. For a module with
  // error and on, the error mark's blue ring is replaced by the lime one of the same size, and the
  // sign remains as the trace of the error.
  void ModuleMarkers(int pos, Flags f) {
    const QJsonObject m = Record("modules", pos);
    if (f.warning && phase_ == 1) {
      Square(m, 21);
    } else {
      Icon(m);
    }
    if (f.error) ModuleErrorMark(m);
    Frame(m, 21, f.on ? kPageLime : kPageBlue);
    Caption(m);
  }

  void ObjectMarkers(int pos, Flags f) {
    const QJsonObject o = Record("objects", pos);
    if (f.warning && phase_ == 1) {
      Square(o, 21);
    } else {
      Icon(o);
    }
    if (f.error) ObjectErrorMark(o);
    ObjectFrames(o, f.on ? kPageLime : kPageRed);
    Caption(o);
  }

  // Flips the phase before drawing, so the first pass on a new canvas draws phase 1. Entry i of a
  // vector belongs to record i + 1. Records without a warning are left as they are, except that a
  // module with an error gets its mark again.
  void BlinkPass(const std::vector<Flags>& modules, const std::vector<Flags>& objects) {
    phase_ = phase_ == 1 ? 0 : 1;
    for (std::size_t i = 0; i < modules.size(); ++i) {
      const QJsonObject m = Record("modules", static_cast<int>(i + 1));
      // This comes before the warning check, and no lime frame follows it. Module 4 (on, error, no
      // warning) thus has a lime ring after ModuleMarkers and a blue one after a pass.
      if (modules[i].error) ModuleErrorMark(m);
      if (!modules[i].warning) continue;
      // The square spans the same 42 pixels as the ring of size 21, so it hides the blue ring that
      // an error has just drawn.
      if (phase_ == 1) {
        Square(m, 21);
      } else {
        Icon(m);
        // Blue even for a module that is on, unlike in ModuleMarkers.
        Frame(m, 21, kPageBlue);
      }
      Caption(m);
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (!objects[i].warning) continue;
      const QJsonObject o = Record("objects", static_cast<int>(i + 1));
      if (phase_ == 1) {
        // One pixel smaller on each side than in ObjectMarkers, so the rings already there stay
        // visible. For x = 150 the square fills columns 130 to 169, while the inner ring stands at
        // 129 and 170.
        Square(o, 20);
      } else {
        Icon(o);
        // Must stand between icon and frames: the icon would cover the sign where they overlap,
        // and the frames give the ring its final colour.
        if (objects[i].error) ObjectErrorMark(o);
        ObjectFrames(o, objects[i].on ? kPageLime : kPageRed);
      }
      Caption(o);
    }
  }

 private:
  // Positions count from 1 and JSON arrays from 0. The check on pos catches a table in another
  // order here, before it shows as puzzling pixel differences.
  QJsonObject Record(const char* table, int pos) const {
    const QJsonObject record = json_[table].toArray()[pos - 1].toObject();
    EXPECT_EQ(record["pos"].toInt(), pos);
    return record;
  }

  void ModuleErrorMark(const QJsonObject& m) {
    Frame(m, 21, kPageBlue);
    Sign(m);
  }
  void ObjectErrorMark(const QJsonObject& o) {
    Frame(o, 21, kPageRed);
    Sign(o);
  }
  // Two rings side by side make a frame two pixels thick, where a module has one.
  void ObjectFrames(const QJsonObject& o, QRgb colour) {
    Frame(o, 21, colour);
    Frame(o, 22, colour);
  }

  // The piece is a fixed 40 by 40 with the record's point at its middle: x = 30 fills columns 10
  // to 49.
  void Icon(const QJsonObject& r) {
    const QJsonObject icon = r["icon"].toObject();
    Sprite(icon["sx"].toInt(), icon["sy"].toInt(), 40, 40, X(r) - 20, Y(r) - 20);
  }
  void Caption(const QJsonObject& r) {
    const QJsonObject c = r["caption"].toObject();
    Sprite(c["sx"].toInt(), c["sy"].toInt(), c["w"].toInt(), c["h"].toInt(), X(r) - 8, Y(r) - 6);
  }
  // One sign serves all records, so it sits at the top level of the JSON and brings its own offset
  // from the record's point.
  void Sign(const QJsonObject& r) {
    const QJsonObject s = json_["errorSign"].toObject();
    Sprite(s["sx"].toInt(), s["sy"].toInt(), s["w"].toInt(), s["h"].toInt(), X(r) + s["dx"].toInt(),
           Y(r) + s["dy"].toInt());
  }
  void Square(const QJsonObject& r, int h) { Fill(X(r) - h, Y(r) - h, 2 * h, 2 * h, kPageRed); }
  // Covers the border of the area that Square fills for the same size. With x = 30 and s = 21 the
  // vertical sides are columns 9 and 50.
  void Frame(const QJsonObject& r, int s, QRgb colour) {
    const int left = X(r) - s;
    const int top = Y(r) - s;
    Fill(left, top, 2 * s, 1, colour);
    Fill(left, top + 2 * s - 1, 2 * s, 1, colour);
    Fill(left, top, 1, 2 * s, colour);
    Fill(left + 2 * s - 1, top, 1, 2 * s, colour);
  }

  static int X(const QJsonObject& r) { return r["x"].toInt(); }
  static int Y(const QJsonObject& r) { return r["y"].toInt(); }

  void Fill(int left, int top, int width, int height, QRgb colour) {
    for (int y = top; y < top + height; ++y) {
      for (int x = left; x < left + width; ++x) {
        // Records may reach past the plan's edge: module 9 at x = 3 has its ring from column -18
        // to 23, and just the part inside is drawn.
        if (canvas_.rect().contains(x, y)) canvas_.setPixel(x, y, colour);
      }
    }
  }

  // Source-over, as the browser draws: exact only for opaque and fully transparent pixels.
  void Sprite(int sx, int sy, int w, int h, int dx, int dy) {
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const QRgb pixel = sprites_.pixel(sx + x, sy + y);
        // A failed ASSERT leaves this function alone, so the rest of the piece stays undrawn while
        // the test runs on and is reported as failed.
        ASSERT_TRUE(qAlpha(pixel) == 0 || qAlpha(pixel) == 255) << "half transparent sprite pixel";
        if (qAlpha(pixel) == 255 && canvas_.rect().contains(dx + x, dy + y)) {
          canvas_.setPixel(dx + x, dy + y, pixel);
        }
      }
    }
  }

  QImage canvas_;
  QImage sprites_;
  QJsonObject json_;
  // Changed by BlinkPass alone. The comparison relies on the desktop's markers starting in the
  // same phase.
  int phase_ = 0;
};

// "12 pixels differ, the first at 40,17: ffff0000 instead of ff0000ff".
std::string Difference(const QImage& actual, const QImage& expected) {
  // Sizes go first because the loops read both pictures at the coordinates of expected. Two null
  // images have equal sizes and no pixels, so they count as the same.
  if (actual.size() != expected.size()) return "sizes differ";
  int count = 0;
  std::string first;
  for (int y = 0; y < expected.height(); ++y) {
    for (int x = 0; x < expected.width(); ++x) {
      const QRgb a = actual.pixel(x, y);
      const QRgb e = expected.pixel(x, y);
      if (a == e) continue;
      if (count++ == 0) {
        first = QString("%1,%2: %3 instead of %4")
                    .arg(x)
                    .arg(y)
                    .arg(a, 8, 16, QChar('0'))
                    .arg(e, 8, 16, QChar('0'))
                    .toStdString();
      }
    }
  }
  if (count == 0) return "same";
  std::string text = std::to_string(count);
  text += " pixels differ, the first at ";
  text += first;
  return text;
}

// Collects the chunk types of a PNG, a repeated type once. After the 8 byte signature, a chunk is
// length, type, data and checksum, hence the step of 12 plus length: a 13 byte header chunk at 8
// leads to 33. The loop ends when fewer than 8 bytes remain.
std::set<std::string> PngChunks(const QByteArray& png) {
  std::set<std::string> chunks;
  for (qsizetype at = 8; at + 8 <= png.size();) {
    const auto length = qFromBigEndian<quint32>(png.constData() + at);
    chunks.insert(png.mid(at + 4, 4).toStdString());
    at += 12 + static_cast<qsizetype>(length);
  }
  return chunks;
}

// A picture whose every pixel tells where it is, so that a piece drawn a pixel off shows.
void SavePattern(const std::string& name, int width, int height, int seed,
                 const QColorSpace& space = {}) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The factors are odd, so red repeats only after 256 columns and green after 256 rows. With
      // seed 7, columns 0, 1 and 7 have red 7, 44 and 10.
      image.setPixel(x, y, qRgb((x * 37 + seed) % 256, (y * 53 + seed) % 256, (x ^ y) % 256));
    }
  }
  // This tags the picture with the profile and leaves its pixel values as they are.
  if (space.isValid()) image.setColorSpace(space);
  image.save(QString::fromStdString(name));
}

// Eight modules and eight objects, one for each combination of flags, and records at the edges
// and over each other, on a patterned plan with a colour profile; links drawn.
class WebPlanAssetsTest : public PlanFixture {
 protected:
  WebPlanAssetsTest() {
    SavePattern("plan.png", 420, 300, 7, QColorSpace(QColorSpace::AdobeRgb));
    SavePattern("Object/chip.bmp", 16, 16, 90);
    SavePattern("Object/question.bmp", 16, 16, 150);
    SavePattern("Object/lamp.bmp", 40, 40, 30);
    SavePattern("Object/valve.bmp", 50, 30, 200);
    options.file_BMP = "plan.png";
    options.communication = true;
    for (std::uint16_t i = 1; i <= 8; ++i) {
      // Gives x from 30 to 380 in steps of 50. The widest frame is 44 pixels, so neighbours in a
      // row do not touch.
      const auto x = static_cast<std::uint16_t>(i * 50 - 20);
      const auto code = static_cast<std::uint8_t>(i);
      const auto module = static_cast<std::uint8_t>(i % 3 + 1);
      plan.Modules[i] = {"", code, x, 40, i % 2 ? "" : "lamp.bmp"};
      plan.Objects[i] = {"", module, static_cast<std::uint8_t>(code + 9), x, 150, ""};
      if (i % 2 == 0) plan.Objects[i].Icon = "valve.bmp";
    }
    plan.Modules[9] = {"", 3, 3, 297, ""};                 // clipped; the caption of module 3
    plan.Objects[9] = {"", 9, 255, 418, 1, "valve.bmp"};   // clipped
    plan.Objects[10] = {"", 1, 200, 55, 55, "lamp.bmp"};   // over modules 1 and 2
    plan.Objects[11] = {"", 2, 201, 80, 240, "lamp.bmp"};  // over object 12
    plan.Objects[12] = {"", 2, 201, 100, 250, ""};
    plan.ModuleCount = 9;
    plan.ObjectCount = 12;
    for (std::uint16_t i = 1; i <= 8; ++i) {
      // The bits of i - 1 are the flags: record 6 gives 5, binary 101, so it is on and in warning
      // without an error.
      plan.Modules[i].On = plan.Objects[i].On = (i - 1) & 1;
      plan.Modules[i].Error = plan.Objects[i].Error = (i - 1) & 2;
      plan.Modules[i].Warning = plan.Objects[i].Warning = (i - 1) & 4;
    }
    for (TObject_* o :
         {&plan.Objects[9], &plan.Objects[10], &plan.Objects[11], &plan.Objects[12]}) {
      o->On = o->Error = o->Warning = true;
    }
    plan.Modules[9].On = plan.Modules[9].Error = plan.Modules[9].Warning = true;
  }

  // Read from plan at each call, with position 1 at index 0, as PageCanvas::BlinkPass expects.
  std::vector<Flags> ModuleFlags() const {
    std::vector<Flags> flags;
    for (std::uint16_t i = 1; i <= plan.ModuleCount; ++i) {
      flags.push_back({plan.Modules[i].On, plan.Modules[i].Error, plan.Modules[i].Warning});
    }
    return flags;
  }
  std::vector<Flags> ObjectFlags() const {
    std::vector<Flags> flags;
    for (std::uint16_t i = 1; i <= plan.ObjectCount; ++i) {
      flags.push_back({plan.Objects[i].On, plan.Objects[i].Error, plan.Objects[i].Warning});
    }
    return flags;
  }

  static QImage Decoded(const QByteArray& png) {
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_ARGB32);
  }
  QImage Desktop() const { return surface.Image().convertToFormat(QImage::Format_ARGB32); }

  // Built before the constructor's body fills plan and options, and some tests change them later
  // still, so the tests depend on Render() working from their state at the time of its call.
  WebPlanAssets assets{plan, options};
};

TEST_F(WebPlanAssetsTest, ThePlanIsTheDesktopsSurfaceWithoutAColourProfile) {
  assets.Render();
  renderer.RedrawPlan();
  EXPECT_EQ(Difference(Decoded(assets.PlanPng()), Desktop()), "same");
  for (const QByteArray* png : {&assets.PlanPng(), &assets.SpritesPng()}) {
    // Chunks that describe colour can make a browser shift a picture's colours, which would then
    // no longer match the plain colours of the filled rectangles.
    for (const char* chunk : {"gAMA", "iCCP", "sRGB", "cHRM"}) {
      EXPECT_EQ(PngChunks(*png).count(chunk), 0U) << chunk;
    }
    // Finding the last chunk proves that the walk reached the end, without which the absences
    // above would mean little.
    EXPECT_EQ(PngChunks(*png).count("IEND"), 1U);
  }
}

enum class Step { kMarkers, kBlinkPass };

struct MarkerCase {
  const char* name;
  std::vector<Step> steps;
};

// GoogleTest finds this by its name and parameters and prints the case's name in place of its raw
// bytes.
void PrintTo(const MarkerCase& c, std::ostream* out) {
  *out << c.name;
}

class PageMarkersTest : public WebPlanAssetsTest,
                        public ::testing::WithParamInterface<MarkerCase> {};

// Every record's markers drawn by the desktop on its surface, and by the page's rules over
// plan.png from the sprites: the same pixels.
TEST_P(PageMarkersTest, SpritesOverThePlanGiveTheDesktopsPixels) {
  assets.Render();
  PageCanvas page(assets.PlanPng(), assets.SpritesPng(), assets.PlanJson());
  // Gives the desktop a fresh plan without markers, the same start that the page has from
  // plan.png.
  renderer.RedrawPlan();
  for (const Step step : GetParam().steps) {
    if (step == Step::kBlinkPass) {
      markers.BlinkPass();
      page.BlinkPass(ModuleFlags(), ObjectFlags());
      continue;
    }
    // Modules go before objects on both sides, because object 10 overlaps modules 1 and 2 and has
    // to end on top.
    for (std::uint16_t i = 1; i <= plan.ModuleCount; ++i) {
      markers.DrawModuleMarkers(i);
      page.ModuleMarkers(i, ModuleFlags()[i - 1]);
    }
    for (std::uint16_t i = 1; i <= plan.ObjectCount; ++i) {
      markers.DrawObjectMarkers(i);
      page.ObjectMarkers(i, ObjectFlags()[i - 1]);
    }
  }
  EXPECT_EQ(Difference(page.Image(), Desktop()), "same");
}

// A pass flips the phase, so one pass before the markers has them drawn in phase 1, and three
// passes alone end in phase 1 without a full drawing of the markers.
INSTANTIATE_TEST_SUITE_P(
    States, PageMarkersTest,
    ::testing::Values(
        MarkerCase{"MarkersInPhase0", {Step::kMarkers}},
        MarkerCase{"MarkersInPhase1", {Step::kBlinkPass, Step::kMarkers}},
        MarkerCase{"BlinkPassToPhase1", {Step::kMarkers, Step::kBlinkPass}},
        MarkerCase{"BlinkPassBackToPhase0", {Step::kMarkers, Step::kBlinkPass, Step::kBlinkPass}},
        MarkerCase{"BlinkPassesAlone", {Step::kBlinkPass, Step::kBlinkPass, Step::kBlinkPass}}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

TEST_F(WebPlanAssetsTest, RecordsInTheJsonWithUtf8Names) {
  plan.Modules[2].Name = Cp1251("Котёл");
  plan.Objects[3].Name = Cp1251("Насос №2");
  assets.Render();
  // The second call shows that the version counts renders.
  assets.Render();
  const QJsonObject json = QJsonDocument::fromJson(assets.PlanJson()).object();
  EXPECT_EQ(assets.Version(), 2);
  EXPECT_EQ(json["version"].toInt(), 2);
  EXPECT_EQ(json["width"].toInt(), 420);
  EXPECT_EQ(json["height"].toInt(), 300);
  // The sizes are asserted because the lines below index into these arrays.
  ASSERT_EQ(json["modules"].toArray().size(), 9);
  ASSERT_EQ(json["objects"].toArray().size(), 12);
  const QJsonObject module = json["modules"].toArray()[1].toObject();
  EXPECT_EQ(module["pos"].toInt(), 2);
  EXPECT_EQ(module["code"].toInt(), 2);
  EXPECT_EQ(module["name"].toString().toStdString(), "Котёл");
  EXPECT_EQ(module["x"].toInt(), 80);
  EXPECT_EQ(module["y"].toInt(), 40);
  const QJsonObject object = json["objects"].toArray()[2].toObject();
  EXPECT_EQ(object["pos"].toInt(), 3);
  // The fixture gives object i the code i + 9, so position 3 has 12; its x is 3 * 50 - 20 = 130.
  EXPECT_EQ(object["code"].toInt(), 12);
  EXPECT_EQ(object["name"].toString().toStdString(), "Насос №2");
  EXPECT_EQ(object["x"].toInt(), 130);
  EXPECT_EQ(object["y"].toInt(), 150);
  // The same caption, one piece.
  const QJsonArray modules = json["modules"].toArray();
  // Positions 3 and 9 both have code 3, so they must point to one place in the sprites.
  EXPECT_EQ(modules[2].toObject()["caption"], modules[8].toObject()["caption"]);
}

// One way for a drawing to fail: a case names one file that does not exist, and error is the full
// message expected for it.
struct Failure {
  const char* name;
  std::string picture;
  std::string objectIcon;  // of object 5
  std::string error;
};

void PrintTo(const Failure& f, std::ostream* out) {
  *out << f.name;
}

class FailedDrawingTest : public WebPlanAssetsTest,
                          public ::testing::WithParamInterface<Failure> {};

// The page still gets what could be drawn, and the caller the error to report.
TEST_P(FailedDrawingTest, WhatWasDrawnIsKeptAndTheErrorRaised) {
  options.file_BMP = GetParam().picture;
  plan.Objects[5].Icon = GetParam().objectIcon;
  try {
    assets.Render();
    // Reached when Render() did not throw; it ends the test here.
    FAIL() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().error);
  }
  // A render that failed still counts as a version.
  EXPECT_EQ(assets.Version(), 1);
  // The desktop has to fail on the same input too, and what it drew up to then on surface is the
  // measure for plan.png below.
  EXPECT_THROW(renderer.RedrawPlan(), Error);
  if (surface.Image().isNull()) {
    EXPECT_TRUE(assets.PlanPng().isEmpty());
  } else {
    EXPECT_EQ(Difference(Decoded(assets.PlanPng()), Desktop()), "same");
  }
  // Every record has its pieces; those after the failure drawn as the desktop draws them.
  const QJsonObject json = QJsonDocument::fromJson(assets.PlanJson()).object();
  ASSERT_EQ(json["objects"].toArray().size(), 12);
  // Index 5 is object 6, the one right after the object whose icon fails.
  const QJsonObject later = json["objects"].toArray()[5].toObject();
  const QImage sprites = Decoded(assets.SpritesPng());
  // This replaces the plan on surface, so it has to follow the comparison with plan.png.
  surface.StartBlank(40, 40);
  TObject_ moved = plan.Objects[6];
  // With its point at 20,20 the 40 by 40 icon fills the blank surface exactly, and the copy keeps
  // plan unchanged.
  moved.X = moved.Y = 20;
  renderer.DrawRecordIcon(moved);
  EXPECT_EQ(
      Difference(sprites.copy(later["icon"]["sx"].toInt(), later["icon"]["sy"].toInt(), 40, 40),
                 Desktop()),
      "same");
}

INSTANTIATE_TEST_SUITE_P(
    Missing, FailedDrawingTest,
    ::testing::Values(Failure{"Icon", "plan.png", "gone.bmp",
                              "Cannot open file \"Object/gone.bmp\". File not found"},
                      Failure{"Picture", "gone.png", "valve.bmp",
                              "Cannot open file \"gone.png\". File not found"}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvortel
