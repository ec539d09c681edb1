/*
 * Drives a real console window through its fields and button, and checks its labels, the frames it
 * hands to a recorder and the errors it raises. Changing a field with a handler updates the
 * character, size or checksum label at once; a click on the button reads the fields again and
 * sends one frame. Errors from both paths land in one list, so tests clear it after their setup
 * when they want only the errors of the next step.
 */
#include "ui/windows/ConsoleWindow.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QTest>
#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "support/AutomationFakes.h"

namespace kvortel {
namespace {

using namespace testing;

std::string NotANumber(const std::string& text) {
  return "'" + text + "' is not a valid integer value";
}

std::string NotInCp1251(const std::string& codePoint) {
  return Cp1251("Символ ") + codePoint +
         Cp1251(" нельзя передать: его нет в кодировке Windows-1251");
}

class ConsoleWindowTest : public ::testing::Test {
 protected:
  QLineEdit* Edit(const char* name) { return console.findChild<QLineEdit*>(name); }
  QString Label(const char* name) { return console.findChild<QLabel*>(name)->text(); }
  void Send() { QTest::mouseClick(console.findChild<QPushButton*>("Button1"), Qt::LeftButton); }

  // Puts `text` in the frame-text field so that it counts as a change even when it is empty.
  void SetFrameText(const QString& text) {
    // QLineEdit signals a change only when the text differs, so the extra character makes the
    // second call count as one. The handler therefore runs twice, and a failure in it may be
    // recorded twice.
    Edit("Edit5")->setText(text + "-");
    Edit("Edit5")->setText(text);
  }

  // The recorders and the guard stand before the console because members are built in this order
  // and destroyed in reverse, so they outlive the window made from them.
  RecordingFrames frames;
  std::vector<std::string> errors;
  // An Error is recorded by its text and the work counts as done; an exception of another type
  // would pass through.
  const Guard recordErrors = [this](const std::function<void()>& work) {
    try {
      work();
    } catch (const Error& error) {
      errors.push_back(error.what());
    }
  };
  TForm_Console_HEX console{frames, recordErrors};
};

TEST_F(ConsoleWindowTest, StartsWithTheGivenFieldsAndLabels) {
  EXPECT_EQ(console.windowTitle(), QString::fromUtf8("Консоль"));
  EXPECT_EQ(Edit("Edit2")->text(), "35");
  EXPECT_EQ(Edit("Edit3")->text(), "2");
  EXPECT_EQ(Edit("Edit5")->text(), "");
  EXPECT_EQ(Label("Label1"), QString::fromUtf8("Символ: #"));
  // "0" although the empty frame's checksum is 37: nothing has changed the text yet.
  EXPECT_EQ(Label("Label10"), "0");
  EXPECT_EQ(Label("Label8"), "0");
}

TEST_F(ConsoleWindowTest, KeepsItsSizeAndShowsEveryCaptionWhole) {
  console.show();
  EXPECT_EQ(console.minimumSize(), QSize(331, 168));
  EXPECT_EQ(console.maximumSize(), QSize(331, 168));
  // QFontInfo describes the font really in use, which can differ from the one requested.
  EXPECT_TRUE(QFontInfo(Edit("Edit5")->font()).fixedPitch());

  const QList<QWidget*> controls = console.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (QWidget* control : controls) {
    SCOPED_TRACE(control->objectName().toStdString());
    EXPECT_TRUE(console.rect().contains(control->geometry()));
    if (auto* label = qobject_cast<QLabel*>(control)) {
      EXPECT_GE(label->width(), label->sizeHint().width());
      EXPECT_GE(label->height(), label->sizeHint().height());
    }
    for (QWidget* other : controls) {
      if (other != control) {
        EXPECT_FALSE(control->geometry().intersects(other->geometry()))
            << other->objectName().toStdString();
      }
    }
  }
}

struct FrameCase {
  const char* start;
  const char* address;
  const char* text;  // UTF-8, as typed
  const char* size;
  const char* checksum;
  SentFrame sent;
};

// Numbers keep only their low byte: 291 - 256 = 35, -1 becomes 255 and 258 becomes 2. The checksum
// is the low byte of start, address and text bytes added up: 255 + 2 + 111 + 107 = 475, and 475 -
// 256 = 219.
const FrameCase kFrameCases[] = {
    {"35", "2", "ok", "2", "255", {35, 2, "ok"}},
    {"291", "2", "ok", "2", "255", {35, 2, "ok"}},
    {"-1", "258", "ok", "2", "219", {255, 2, "ok"}},
    {"35", "2", "", "0", "37", {35, 2, ""}},
    // 207+240+232+226+229+242 = 1376; (35 + 2 + 1376) mod 256 = 133
    {"35", "2", "Привет", "6", "133", {35, 2, "\xCF\xF0\xE8\xE2\xE5\xF2"}},
};

TEST_F(ConsoleWindowTest, LabelsAndSentFrameCarryTheLowBytesOfTheFields) {
  console.show();
  for (const FrameCase& c : kFrameCases) {
    SCOPED_TRACE(std::string(c.start) + " " + c.address + " " + c.text);
    frames.sent.clear();
    Edit("Edit2")->setText(c.start);
    Edit("Edit3")->setText(c.address);
    SetFrameText(QString::fromUtf8(c.text));
    EXPECT_EQ(Label("Label8"), c.size);
    EXPECT_EQ(Label("Label10"), c.checksum);

    Send();
    // Comparing whole lists also checks that one click sends exactly one frame.
    EXPECT_EQ(frames.sent, std::vector<SentFrame>{c.sent});
    EXPECT_EQ(errors, std::vector<std::string>{});
    EXPECT_TRUE(console.isVisible());
  }
}

TEST_F(ConsoleWindowTest, CharacterLabelShowsTheLowByteOfTheFirstField) {
  const struct {
    const char* start;
    const char* shown;  // UTF-8
  } cases[] = {{"291", "Символ: #"}, {"192", "Символ: А"}, {"-36", "Символ: Ь"}};
  // The low byte is shown as its Windows-1251 character: 192 is А, and -36 becomes 256 - 36 = 220,
  // which is Ь.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    Edit("Edit2")->setText(c.start);
    EXPECT_EQ(Label("Label1"), QString::fromUtf8(c.shown));
  }
  EXPECT_EQ(errors, std::vector<std::string>{});
}

TEST_F(ConsoleWindowTest, EmptyingTheFirstFieldWhileTypingIsAConversionError) {
  QTest::keyClick(Edit("Edit2"), Qt::Key_End);
  // This leaves "3", still a valid number, so the label shows the character with code 3. The next
  // Backspace leaves nothing to convert, and the label keeps that character.
  QTest::keyClick(Edit("Edit2"), Qt::Key_Backspace);
  EXPECT_EQ(Label("Label1"), QString::fromUtf8("Символ: \x03"));
  QTest::keyClick(Edit("Edit2"), Qt::Key_Backspace);
  EXPECT_EQ(errors, std::vector<std::string>{NotANumber("")});
  EXPECT_EQ(Label("Label1"), QString::fromUtf8("Символ: \x03"));
}

TEST_F(ConsoleWindowTest, EmptyAddressFailsEveryTextChangeWhileTheSizeFollows) {
  SetFrameText("ok");
  Edit("Edit3")->setText("");  // no handler on the address field
  errors.clear();

  QTest::keyClicks(Edit("Edit5"), "abc");
  // Each typed key is a text change of its own and fails once on the empty address. The size still
  // reaches 5, for "okabc", so it is set before the address is converted.
  EXPECT_EQ(errors, std::vector<std::string>(3, NotANumber("")));
  EXPECT_EQ(Label("Label8"), "5");
  EXPECT_EQ(Label("Label10"), "255");  // still the checksum of "ok"
}

TEST_F(ConsoleWindowTest, InvalidFieldOnSendSendsNothing) {
  const struct {
    const char* field;
    const char* text;  // UTF-8
    std::string error;
  } cases[] = {
      {"Edit2", "3x", NotANumber("3x")},
      {"Edit3", "", NotANumber("")},
      {"Edit3", "2 5", NotANumber("2 5")},
      {"Edit3", "2日", NotInCp1251("U+65E5")},
      {"Edit5", "ok日", NotInCp1251("U+65E5")},
      {"Edit5", "\xF0\x9F\x98\x80", NotInCp1251("U+1F600")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field + std::string(" ") + c.text);
    // A new window for each case puts the other fields back to their valid starting values, so the
    // error can only come from the field under test.
    TForm_Console_HEX fresh{frames, recordErrors};
    fresh.findChild<QLineEdit*>(c.field)->setText(QString::fromUtf8(c.text));
    // Setting the text may already have raised an error through a change handler; only the one
    // from the click is to be compared.
    errors.clear();
    QTest::mouseClick(fresh.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    EXPECT_EQ(errors, std::vector<std::string>{c.error});
    EXPECT_EQ(frames.sent, std::vector<SentFrame>{});
  }
}

TEST_F(ConsoleWindowTest, CharacterOutsideCp1251IsNamedAfterTheSizeIsShown) {
  SetFrameText("ok");
  errors.clear();
  // The size counts characters, not UTF-16 units: the second text takes three units in a QString
  // but has size 2. The checksum stays at the 255 of "ok", as the failed conversion leaves its
  // label alone.
  const struct {
    const char* text;  // UTF-8
    const char* size;
    std::string error;
  } cases[] = {{"ok日", "3", NotInCp1251("U+65E5")},
               {"\xF0\x9F\x98\x80!", "2", NotInCp1251("U+1F600")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Edit("Edit5")->setText(QString::fromUtf8(c.text));
    EXPECT_EQ(errors, std::vector<std::string>{c.error});
    EXPECT_EQ(Label("Label8"), c.size);
    EXPECT_EQ(Label("Label10"), "255");
    errors.clear();
  }
}

}  // namespace
}  // namespace kvortel
