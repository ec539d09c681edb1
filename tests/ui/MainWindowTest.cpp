/*
 * Drives TForm1 by button clicks and direct handler calls, then checks the outcome in its widgets,
 * in the Station behind it and in the files on disk. The fixture's constructor writes the data
 * files. A test calls WriteIni if the window is to find a configuration, and only then Open,
 * because the window loads its files at start. Errors show up in two places: a message box,
 * fetched and closed by TakeErrorBox, and the log pane Memo1, which is read after FlushLog.
 */
#include "ui/windows/MainWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>

#include "core/Cp1251.h"
#include "support/PlanFixture.h"
#include "ui/ScreenText.h"

namespace kvortel {
namespace {

using testing::PlanFixture;

// The program's main window over a small installation in a temporary current directory.
class MainWindowTest : public PlanFixture {
 protected:
  MainWindowTest() {
    // The first line is the record count, then comes one record per line. The bytes above 0x7F
    // must come back unchanged when ButtonsReachTheirWork saves the table.
    dir.Write("modules.txt", "2\r\n1~\xCA\xF3\xF5\xED\xFF~60~60~\r\n2~Hall~200~60~\r\n");
    dir.Write("objects.txt", "1\r\n7~1~Lamp~60~200~\r\n");
    dir.Write("functions.txt", "1\r\n1~1~1~Light~do 1:on\r\n");
    // The second count announces the one time script. Its time begins with x instead of a number,
    // so a timer tick raises the integer error that the stacking test counts.
    dir.Write("scripts.txt", "0\r\n1\r\ntime x:0:0#reply~fails every tick\r\n");
  }

  // Kept out of the constructor so that the first-start test can open the window with no Ini.ini
  // present.
  void WriteIni() {
    dir.Write("Ini.ini",
              "[Position]\r\nX=40\r\nY=30\r\n[Options]\r\nfile_BMP=plan.bmp\r\n"
              "file_Module=modules.txt\r\nfile_Object_=objects.txt\r\n"
              "file_Function_=functions.txt\r\nfile_Script=scripts.txt\r\ncommunication=1\r\n");
  }

  std::unique_ptr<TForm1> Open() {
    auto window = std::make_unique<TForm1>(dir.Path("Ini.ini"));
    window->show();
    // Lets events posted during start-up run before a test looks at the window.
    QApplication::processEvents();
    return window;
  }

  // The text of the error box on screen, closing it; empty when there is none.
  static QString TakeErrorBox() {
    QApplication::processEvents();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      // Null for top-level widgets of other kinds, the main window among them.
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box != nullptr && box->isVisible()) {
        const QString text = box->text();
        // The text is copied before the box closes, and the events after accept() let the closing
        // finish. Returning right after that means the widget list taken earlier is not walked
        // further.
        box->accept();
        QApplication::processEvents();
        return text;
      }
    }
    return {};
  }
};

TEST_F(MainWindowTest, FirstStartWithoutConfiguration) {
  auto window = Open();
  EXPECT_EQ(window->pos(), QPoint(180, 180));
  EXPECT_EQ(window->windowTitle(), Tr("Квортель"));
  EXPECT_EQ(TakeErrorBox(), "File not found");
  EXPECT_EQ(window->SpinEdit1->value(), 1);
  window->FlushLog();
  EXPECT_EQ(window->Memo1->toPlainText(), "File not found");
  window->close();
  const std::string ini = dir.Read("Ini.ini");
  EXPECT_EQ(ini.find("[Options]"), std::string::npos);
  // With start position 0, rfind can match at index 0 alone, so this checks that the file begins
  // with the section.
  EXPECT_EQ(ini.rfind("[Position]\r\nX=", 0), 0U);
}

TEST_F(MainWindowTest, StartsAnInstallationAndKeepsErrorsFromStacking) {
  WriteIni();
  auto window = Open();
  Station& s = window->station();
  EXPECT_EQ(window->pos(), QPoint(40, 30));
  EXPECT_EQ(s.plan.ModuleCount, 2);
  // Module 1 stands at (60, 60), and the left column of its frame is X-21 = 39.
  EXPECT_EQ(window->display().surface.Image().pixel(39, 60), ToRgb(clBlue));  // drawn at start

  ASSERT_EQ(s.plan.TimeScriptCount, 1);
  window->Timer1Timer();  // the time script fails: a box and a line in the log pane
  window->Timer1Timer();  // and again, while the box is open: only the line
  window->Timer1Timer();
  window->FlushLog();
  EXPECT_EQ(window->Memo1->toPlainText(),
            "'x' is not a valid integer value\n'x' is not a valid integer value\n"
            "'x' is not a valid integer value");
  EXPECT_EQ(TakeErrorBox(), "'x' is not a valid integer value");
  window->Timer1Timer();  // the box closed: the next error opens one again
  EXPECT_EQ(TakeErrorBox(), "'x' is not a valid integer value");
}

TEST_F(MainWindowTest, SettingsReloadOnlyWhatChanged) {
  WriteIni();
  auto window = Open();
  Station& s = window->station();
  // Changed in memory but not on disk, so a reread of modules.txt would bring the old name back
  // and fail the check below.
  s.plan.Modules[1].Name = "edited";
  window->Button12Click();
  window->Form_Settings->BitBtn1Click();  // unchanged names: nothing reread
  EXPECT_EQ(s.plan.Modules[1].Name, "edited");

  dir.Write("modules2.txt", "1\r\n5~New~100~100~\r\n");
  window->Button12Click();
  window->Form_Settings->Edit2->setText("modules2.txt");
  window->Form_Settings->CheckBox1->setChecked(false);
  window->Form_Settings->BitBtn1Click();
  // The shorter table replaces the old one, so the count drops from 2 to 1. Records are indexed
  // from 1 by their place in the file, so code 5 lands in Modules[1].
  EXPECT_EQ(s.plan.ModuleCount, 1);
  EXPECT_EQ(s.plan.Modules[1].Name, "New");
  EXPECT_FALSE(s.Options.communication);
  // The new settings are expected on disk right after BitBtn1Click, while the window is still
  // open.
  const std::string ini = dir.Read("Ini.ini");
  EXPECT_NE(ini.find("file_Module=modules2.txt\r\n"), std::string::npos);
  EXPECT_NE(ini.find("communication=0\r\n"), std::string::npos);
}

TEST_F(MainWindowTest, OpeningAMissingDeviceIsReportedAndChangesNothing) {
  WriteIni();
  auto window = Open();
  window->Button12Click();
  window->Form_Settings->cbPort->setEditText("/dev/kvortel-missing");
  window->Form_Settings->btnConnect->click();
  EXPECT_EQ(TakeErrorBox(), Tr("Попытка открыть несуществующий COM-порт"));
  // A failed open must leave the button usable for another try and the port closed.
  EXPECT_TRUE(window->Form_Settings->btnConnect->isEnabled());
  EXPECT_FALSE(window->station().port.PortIsOpen());
  window->Form_Settings->BitBtn2Click();
}

// Here click() goes through the signal connections, which direct calls such as Button12Click()
// bypass, so a button wired to nothing would be noticed.
TEST_F(MainWindowTest, ButtonsReachTheirWork) {
  WriteIni();
  auto window = Open();
  Station& s = window->station();
  window->SpinEdit1->setValue(1);
  window->Button9->click();
  EXPECT_TRUE(s.plan.Objects[1].On);
  window->Button14->click();  // "Send" does nothing

  s.plan.Modules[2].Name = "Saved";
  window->Button2->click();
  EXPECT_EQ(dir.Read("modules.txt"), "2\r\n1~\xCA\xF3\xF5\xED\xFF~60~60~\r\n2~Saved~200~60~\r\n");

  // The opened window is still visible when click() returns, so it must open without a nested
  // event loop; a blocking exec() would hold the test here.
  window->Button17->click();
  EXPECT_TRUE(window->AboutBox->isVisible());
  window->AboutBox->OKButton->click();
  EXPECT_FALSE(window->AboutBox->isVisible());
  window->Button15->click();
  EXPECT_TRUE(window->Form_Console_HEX->isVisible());
  window->Form_Console_HEX->close();
  window->Button13->click();
  EXPECT_TRUE(window->Form_List->isVisible());
  window->Form_List->close();
}

// The log pane wraps a long line at its edge: several screen lines, nothing to scroll sideways.
TEST_F(MainWindowTest, TheLogPaneWrapsLongLines) {
  WriteIni();
  auto window = Open();
  std::string line = "message  message ";
  // Adds 20 times 25 characters to the first 17, giving a line of 517.
  for (int i = 0; i < 20; ++i) line += " alarm in the boiler room";
  window->station().log.AppendLine(line);
  window->FlushLog();
  QApplication::processEvents();
  // LineCount() - 1 is the last line, so lines logged earlier do not matter.
  EXPECT_GT(window->Memo1->ScreenLinesOf(window->Memo1->LineCount() - 1), 1);
  // A maximum of 0 means there is no range to scroll, which a hidden bar alone would not prove.
  EXPECT_EQ(window->Memo1->horizontalScrollBar()->maximum(), 0);
  EXPECT_FALSE(window->Memo1->horizontalScrollBar()->isVisible());
}

// Tab in the log pane types nothing and moves on along the window's tab order.
TEST_F(MainWindowTest, TabLeavesTheLogPaneForTheNextControl) {
  WriteIni();
  dir.Write("scripts.txt", "0\r\n0\r\n");  // no failing time script whose box takes the focus
  auto window = Open();
  window->activateWindow();
  // Keyboard focus needs an active window, so the test stops here if activation does not come.
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->Memo1->setFocus();
  QTest::keyClick(window->Memo1, Qt::Key_Tab);
  EXPECT_EQ(window->focusWidget(), window->Button15);
  EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
}

}  // namespace
}  // namespace kvortel
