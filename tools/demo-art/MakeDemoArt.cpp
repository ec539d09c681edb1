// Draws the demo installation's pictures: the floor plan and the device icons, as Windows
// bitmaps, the format installations use. Run once; the results are kept in demo/.
//   make-demo-art <demo folder>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <functional>

namespace {

const QColor kWall(70, 70, 80);
const QColor kFloor(246, 241, 228);

// The wall is centred on the rectangle's edge, 3 pixels to either side. Neighbours share an edge,
// as at x = 320, so a later room paints over half of the earlier wall and then draws it again.
void Room(QPainter& p, const QRect& r, const QString& name, const QColor& floor) {
  p.fillRect(r, floor);
  p.setPen(QPen(kWall, 6));
  p.drawRect(r);
  p.setPen(QColor(120, 110, 95));
  QFont font("DejaVu Sans");
  font.setPixelSize(15);
  font.setItalic(true);
  p.setFont(font);
  // The name stays 8 pixels off the right and bottom edges, clear of the 3 pixels the wall reaches
  // inward.
  p.drawText(r.adjusted(12, 8, -8, -8), Qt::AlignBottom | Qt::AlignRight, name);
}

QImage Plan() {
  // Painted in 32-bit colour because QPainter cannot draw on an indexed image; the palette comes
  // in the last step.
  QImage plan(650, 650, QImage::Format_RGB32);
  plan.fill(QColor(215, 225, 205));
  QPainter p(&plan);
  p.setRenderHint(QPainter::Antialiasing);
  Room(p, QRect(20, 20, 300, 300), QString::fromUtf8("Кухня"), kFloor);
  Room(p, QRect(320, 20, 310, 300), QString::fromUtf8("Котельная"), QColor(238, 232, 240));
  Room(p, QRect(20, 320, 420, 310), QString::fromUtf8("Гостиная"), QColor(242, 236, 222));
  Room(p, QRect(440, 320, 190, 310), QString::fromUtf8("Прихожая"), QColor(232, 238, 242));
  // Doorways.
  p.setPen(QPen(kFloor, 8));
  // The openings must follow all the rooms, or a wall would cover them. The pen is 8 wide against
  // the wall's 6, and its default square caps lengthen each opening by 4 pixels at both ends.
  p.drawLine(150, 320, 200, 320);
  p.drawLine(440, 430, 440, 480);
  p.drawLine(320, 120, 320, 170);
  p.setPen(QPen(QColor(150, 110, 60), 3));
  // Qt counts angles in sixteenths of a degree, counterclockwise from three o'clock. This quarter
  // runs from twelve to nine o'clock around (610, 630), a point on the hallway's bottom wall.
  p.drawArc(QRect(560, 580, 100, 100), 90 * 16, 90 * 16);  // the front door
  // ThresholdDither takes the closest palette colour, so the flat floors stay free of dither dots.
  return plan.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
}

// Fills the square first and then hands the painter to the callback, so each icon is opaque and
// its drawing code needs only the 32 by 32 coordinates.
QImage Icon(const QColor& background, const std::function<void(QPainter&)>& draw) {
  QImage icon(32, 32, QImage::Format_RGB32);
  icon.fill(background);
  QPainter p(&icon);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  return icon;
}

// Saving does not create folders: the target folder and its Object subfolder must already exist.
// After a failure the remaining pictures are still attempted.
void Save(const QImage& image, const QString& path) {
  if (!image.save(path, "BMP")) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
  // Needed before any text is drawn. It also removes Qt's own options, such as -platform, from
  // argc, so the count below sees only the folder.
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-demo-art <demo folder>\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  Save(Plan(), folder + "/plan.bmp");
  Save(Icon(QColor(40, 70, 50),
            [](QPainter& p) {
              p.fillRect(8, 8, 16, 16, QColor(200, 170, 60));
              p.setPen(QPen(QColor(200, 170, 60), 2));
              // Four legs a side, at 10, 14, 18 and 22, each reaching 5 pixels out from the body's
              // edge.
              for (int i = 10; i <= 22; i += 4) {
                p.drawLine(i, 3, i, 8), p.drawLine(i, 24, i, 29);
                p.drawLine(3, i, 8, i), p.drawLine(24, i, 29, i);
              }
            }),
       folder + "/Object/chip.bmp");
  Save(Icon(QColor(235, 235, 245),
            [](QPainter& p) {
              QFont font("DejaVu Sans");
              font.setPixelSize(26);
              font.setBold(true);
              p.setFont(font);
              p.setPen(QColor(60, 60, 140));
              p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, "?");
            }),
       folder + "/Object/question.bmp");
  Save(Icon(QColor(255, 250, 215),
            [](QPainter& p) {
              p.setBrush(QColor(255, 210, 40));
              p.setPen(QColor(150, 120, 20));
              p.drawEllipse(7, 3, 18, 18);
              // The bulb's circle ends at y = 21, where the base begins.
              p.fillRect(12, 21, 8, 7, QColor(120, 120, 120));
            }),
       folder + "/Object/lamp.bmp");
  Save(Icon(QColor(225, 240, 250),
            [](QPainter& p) {
              p.setBrush(QColor(70, 130, 190));
              p.setPen(Qt::NoPen);
              // Three blades at 0, 120 and 240 degrees. Save and restore undo the move and the
              // turn, so each blade starts again from the plain coordinates.
              for (int a = 0; a < 360; a += 120) {
                p.save();
                p.translate(16, 16);
                p.rotate(a);
                p.drawEllipse(QRectF(-4, -14, 8, 13));
                p.restore();
              }
              p.setBrush(QColor(40, 60, 90));
              // Drawn last to cover the blades' inner ends, which stop 1 pixel from the centre.
              p.drawEllipse(QPointF(16, 16), 3, 3);
            }),
       folder + "/Object/fan.bmp");
  Save(Icon(QColor(250, 230, 215),
            [](QPainter& p) {
              p.setBrush(QColor(190, 80, 50));
              p.setPen(QColor(110, 40, 20));
              p.drawRoundedRect(7, 4, 18, 25, 3, 3);
              QPainterPath flame;
              // Two curves, bottom to tip and back, with control points mirrored about x = 16: 9
              // against 23, and 14 against 18.
              flame.moveTo(16, 25);
              flame.cubicTo(9, 21, 14, 15, 16, 10);
              flame.cubicTo(18, 15, 23, 21, 16, 25);
              p.setBrush(QColor(255, 200, 40));
              p.drawPath(flame);
            }),
       folder + "/Object/boiler.bmp");
  Save(Icon(QColor(230, 245, 230),
            [](QPainter& p) {
              p.setPen(QPen(QColor(60, 120, 60), 2));
              p.setBrush(Qt::NoBrush);
              p.drawEllipse(12, 12, 8, 8);
              // Both arcs run from 30 to 150 degrees around the icon's centre, so the waves open
              // upward.
              p.drawArc(QRect(6, 6, 20, 20), 30 * 16, 120 * 16);
              p.drawArc(QRect(1, 1, 30, 30), 30 * 16, 120 * 16);
            }),
       folder + "/Object/sensor.bmp");
  Save(Icon(QColor(240, 235, 225),
            [](QPainter& p) {
              p.setBrush(QColor(150, 100, 55));
              p.setPen(QColor(90, 60, 30));
              p.drawRect(9, 3, 14, 26);
              p.setBrush(QColor(230, 200, 80));
              p.drawEllipse(QPointF(19, 17), 1.8, 1.8);
            }),
       folder + "/Object/door.bmp");
  return 0;
}
