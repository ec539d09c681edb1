/*
 * Lets the operator type a frame, previews its checksum and size, and hands it to FrameOutput. The
 * three edits are the only state: their texts are converted anew whenever a byte or the message is
 * needed. Preview and sending go through the same conversions, FieldByte and FieldBytes. The
 * constructor fixes places first, then the font, then label heights, and connects the signals
 * last. The slots run inside guard_.
 */
#include "ui/windows/ConsoleWindow.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/Cp1251.h"
#include "link/ConsoleFields.h"
#include "link/FrameSender.h"
#include "ui/ScreenText.h"

namespace kvortel {
namespace {

// toStdString() yields UTF-8, so that is the encoding ConsoleFieldBytes receives.
std::string FieldBytes(const QLineEdit& field) {
  return ConsoleFieldBytes(field.text().toStdString());
}

std::uint8_t FieldByte(const QLineEdit& field) {
  return ConsoleFieldByte(field.text().toStdString());
}

QFont FixedPitchFont() {
  // The family is looked up first because QFont accepts an unknown name and silently substitutes
  // another font, which need not be fixed-pitch.
  if (QFontDatabase::families().contains("DejaVu Sans Mono")) return QFont("DejaVu Sans Mono");
  return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

// The places give a caption little room ("1 Симв" has 40 pixels before its field), less than
// most desktop fonts need at their usual size: the font shrinks until every caption fits with a
// small gap before the next control.
QFont CaptionFont(QFont font, std::initializer_list<const QLabel*> captions) {
  // Metrics are made anew on each call, since the loop below changes the captured font. With the
  // 3-pixel gap, a 40-pixel label takes a caption of at most 37 pixels.
  const auto fits = [&] {
    const QFontMetrics metrics(font);
    return std::all_of(captions.begin(), captions.end(), [&](const QLabel* caption) {
      return metrics.horizontalAdvance(caption->text()) + 3 <= caption->width();
    });
  };
  // QFontInfo gives the real pixel size even for a font set in points, where QFont::pixelSize() is
  // -1. Shrinking stops at 9 pixels, whether or not the captions fit by then.
  for (int pixels = QFontInfo(font).pixelSize(); pixels > 9 && !fits();) {
    font.setPixelSize(--pixels);
  }
  return font;
}

}  // namespace

TForm_Console_HEX::TForm_Console_HEX(FrameOutput& frames, Guard guard, QWidget* parent)
    : QDialog(parent), frames_(frames), guard_(std::move(guard)) {
  setObjectName("Form_Console_HEX");
  setWindowTitle(Tr("Консоль"));
  setFixedSize(331, 168);
  // A label runs from its place to the next control on its line.
  const auto label = [&](const char* name, const char* caption, int x, int y, int width) {
    auto* made = new QLabel(Tr(caption), this);
    made->setObjectName(name);
    made->setTextFormat(Qt::PlainText);
    // Height 0 is a placeholder; the real height is set once the font is chosen.
    made->setGeometry(x, y, width, 0);
    return made;
  };
  const auto edit = [&](const char* name, const char* text, QRect place) {
    auto* made = new QLineEdit(Tr(text), this);
    made->setObjectName(name);
    made->setGeometry(place);
    return made;
  };

  Label3 = label("Label3", "1 Симв", 112, 8, 40);
  Edit2 = edit("Edit2", "35", {152, 8, 33, 21});
  Label1 = label("Label1", "Символ: #", 200, 8, 123);
  Label4 = label("Label4", "Адрес", 112, 32, 40);
  Edit3 = edit("Edit3", "2", {152, 32, 33, 21});
  Label5 = label("Label5", "ХЭШ", 112, 60, 48);
  Label10 = label("Label10", "0", 160, 60, 100);
  Label6 = label("Label6", "Размер", 112, 80, 48);
  Label8 = label("Label8", "0", 160, 80, 100);
  Label7 = label("Label7", "Сообщение текст", 8, 96, 313);
  Edit5 = edit("Edit5", "", {8, 112, 313, 22});
  Edit5->setFont(FixedPitchFont());
  Button1 = new QPushButton(Tr("Отправить"), this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(248, 136, 75, 25);
  // Otherwise Enter in one of the edits would press the button and send the frame.
  Button1->setAutoDefault(false);

  // Needs the finished labels to measure. Label1, Label8 and Label10 show changing values and are
  // left out of the fitting.
  setFont(CaptionFont(font(), {Label3, Label4, Label5, Label6, Label7}));
  for (QLabel* made : findChildren<QLabel*>())
    made->resize(made->width(), made->sizeHint().height());

  // Connected after the initial texts are in place: the labels start as given above.
  connect(Edit2, &QLineEdit::textChanged, this, [this] { guard_([this] { Edit2Change(); }); });
  connect(Edit5, &QLineEdit::textChanged, this, [this] { guard_([this] { Edit5Change(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { guard_([this] { Button1Click(); }); });
}

void TForm_Console_HEX::Edit2Change() {
  const char character = static_cast<char>(FieldByte(*Edit2));
  // The explicit length of 1 keeps a zero byte as a character instead of ending the string there.
  Label1->setText(Tr("Символ: ") + FromCp1251(std::string_view(&character, 1)));
}

void TForm_Console_HEX::Edit5Change() {
  // Counts code points, not UTF-16 units: a character outside the basic plane counts 1, where
  // size() would say 2. The default QLineEdit limit of 32767 fits in 16 bits.
  const auto length = static_cast<std::uint16_t>(Edit5->text().toUcs4().size());
  Label8->setText(QString::number(length));
  const std::uint8_t start = FieldByte(*Edit2);
  const std::uint8_t address = FieldByte(*Edit3);
  Label10->setText(QString::number(FrameChecksum(start, address, FieldBytes(*Edit5))));
}

// Reads the three fields afresh and takes nothing from the labels.
void TForm_Console_HEX::Button1Click() {
  const std::uint8_t start = FieldByte(*Edit2);
  const std::uint8_t address = FieldByte(*Edit3);
  frames_.SendFrame(start, address, FieldBytes(*Edit5));
}

}  // namespace kvortel
