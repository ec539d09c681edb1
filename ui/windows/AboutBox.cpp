/*
 * Lays out the product dialog at fixed pixel places and paints its emblem with QPainter. The
 * constructor creates the widgets once and hands them to Qt parents, which delete them. The OK
 * button is the one control with an action, and it ends the dialog through accept(). KvortelEmblem
 * does not depend on the dialog and returns a newly painted image on each call.
 */
#include "ui/windows/AboutBox.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "core/Version.h"
#include "ui/FormFont.h"
#include "ui/ScreenText.h"

namespace kvortel {
namespace {

// The label sizes itself to its text in the font inherited at that moment, so the dialog's font
// has to be set before labels are added.
QLabel* AddLabel(QWidget* parent, const QString& text, int x, int y, const char* name) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->move(x, y);
  label->adjustSize();
  return label;
}

}  // namespace

QImage KvortelEmblem() {
  QImage emblem(64, 64, QImage::Format_ARGB32);
  // A new QImage holds undefined pixels; they must be cleared before painting on them.
  emblem.fill(Qt::transparent);
  QPainter painter(&emblem);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(0x2E, 0x6B, 0x3F));
  painter.setPen(Qt::NoPen);
  QPainterPath house;
  house.moveTo(8, 30);
  house.lineTo(32, 8);
  house.lineTo(56, 30);
  house.lineTo(50, 30);
  house.lineTo(50, 58);
  house.lineTo(14, 58);
  house.lineTo(14, 30);
  house.closeSubpath();
  painter.drawPath(house);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0xF2, 0xC1, 0x2E), 3, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. Starting
  // at 40 and spanning 100 degrees, the arcs end at 140 and so are centred straight up, with radii
  // 6, 12 and 18 around (32, 46).
  for (int r = 6; r <= 18; r += 6)
    painter.drawArc(QRectF(32 - r, 46 - r, 2 * r, 2 * r), 40 * 16, 100 * 16);
  // The 3-pixel pen is still set, so the dot reaches 2.5 + 1.5 = 4 pixels from the arcs' centre.
  painter.setBrush(QColor(0xF2, 0xC1, 0x2E));
  painter.drawEllipse(QPointF(32, 46), 2.5, 2.5);
  return emblem;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setFont(FormFont(10));  // "Имя продукта" must end before the product name at 160
  setWindowTitle("About");
  setFixedSize(298, 210);

  auto* Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(8, 8, 281, 169);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(2);

  auto* Image1 = new QLabel(Panel1);
  Image1->setObjectName("Image1");
  Image1->setGeometry(8, 8, 65, 65);
  Image1->setPixmap(QPixmap::fromImage(KvortelEmblem()));

  AddLabel(Panel1, Tr("Имя продукта"), 80, 8, "Label1");
  AddLabel(Panel1, Tr("Квортель"), 160, 8, "Label6");
  AddLabel(Panel1, Tr("Версия"), 80, 32, "Label2");
  AddLabel(Panel1, kProgramVersion, 160, 32, "Label7");
  AddLabel(Panel1, Tr("Автор"), 80, 48, "Label3");
  AddLabel(Panel1, Tr("Команда Квортель"), 160, 48, "Label8");
  AddLabel(Panel1, Tr("Сайт разработчика"), 8, 136, "Label4");
  QLabel* site = AddLabel(Panel1, "kvortel.example.org", 152, 136, "Label9");
  site->setStyleSheet("color: blue; text-decoration: underline;");
  site->setCursor(Qt::PointingHandCursor);  // clicking it does nothing
  AddLabel(Panel1, Tr("Обратная связь"), 8, 152, "Label5");
  AddLabel(Panel1, "-", 160, 152, "Label10");

  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setGeometry(111, 180, 75, 25);
  // Enter presses OK; Esc closes the dialog through QDialog's own handling.
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
}

}  // namespace kvortel
