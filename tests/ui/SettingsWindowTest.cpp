/*
 * Checks the settings window against a real station line running over a fake port. Options go in
 * through Fill and come back through a callback when the edits are accepted, while port buttons
 * act on the line and the window follows the line's state, whoever changed it. Errors from both
 * the window and the line end up in one list. Reconnecting depends on the event loop, so the last
 * test spins it until the state arrives.
 */
#include "ui/windows/SettingsWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "support/EventLoopWait.h"
#include "support/FakePortLayer.h"
#include "support/RecordingLog.h"
#include "support/TempDir.h"
#include "ui/ScreenText.h"

namespace kvortel {
namespace {

class SettingsWindowTest : public ::testing::Test {
 protected:
  // Stands in for the program's error handling: an Error's text is kept for the test to compare,
  // while other exceptions pass through and fail the test.
  void Guard(const std::function<void()>& work) {
    try {
      work();
    } catch (const Error& error) {
      errors.push_back(error.what());
    }
  }

  std::vector<std::string> errors;
  std::vector<TOptions> applied;
  testing::TempDir dir;
  IniFile ini{dir.Path("Ini.ini")};
  testing::FakePortLayer port;
  testing::RecordingLog log;
  FrameReceiver receiver{port, log};
  // Built after the port, receiver and ini file it is given and before the window that uses it;
  // destruction runs the other way, so the window goes first.
  StationLine line{port,
                   receiver,
                   ini,
                   [this](const std::function<void()>& work) { Guard(work); },
                   [this](const std::string& message) { errors.push_back(message); },
                   log,
                   std::chrono::milliseconds(1)};
  TForm_Settings window{line, [this](const TOptions& options) { applied.push_back(options); },
                        [this](const std::function<void()>& work) { Guard(work); }};

  // The closed state needs all four: connect, port and rate enabled, disconnect disabled. An open
  // or reconnecting line fails it.
  bool ClosedState() const {
    return window.btnConnect->isEnabled() && window.cbPort->isEnabled() &&
           window.cbBaudRate->isEnabled() && !window.btnDisconnect->isEnabled();
  }
};

TEST_F(SettingsWindowTest, StartsOnTheFilesPageWithTheRateList) {
  EXPECT_EQ(window.PageControl1->currentIndex(), 1);
  EXPECT_EQ(window.PageControl1->tabText(0), Tr("Порт"));
  ASSERT_EQ(window.cbBaudRate->count(), 15);
  EXPECT_EQ(window.cbBaudRate->itemText(7), "14400");
  EXPECT_EQ(window.cbBaudRate->itemText(14), "256000");
  EXPECT_TRUE(ClosedState());
  EXPECT_TRUE(window.CheckBox1->isChecked());
}

TEST_F(SettingsWindowTest, FillShowsTheOptionsAndNineThousandSixHundred) {
  // The second name is written as CP1251 bytes, which differ from the UTF-8 literals elsewhere in
  // the test, so it shows whether the window converts for display and restores on the way back.
  TOptions options{"plan.bmp", "\xEC\xEE\xE4\xF3\xEB\xE8.txt", "objects.txt", "f.txt", "s.txt",
                   false};
  // A selection made beforehand must not survive: Fill puts the rate back to 9600 while the port
  // is closed.
  window.cbBaudRate->setCurrentIndex(3);
  window.Fill(options);
  EXPECT_EQ(window.cbBaudRate->currentText(), "9600");
  EXPECT_EQ(window.Edit1->text(), "plan.bmp");
  EXPECT_EQ(window.Edit2->text(), Tr("модули.txt"));  // a CP1251 name shown readable
  EXPECT_FALSE(window.CheckBox1->isChecked());

  window.BitBtn1Click();  // unchanged: the same bytes go back
  ASSERT_EQ(applied.size(), 1U);
  EXPECT_EQ(applied[0], options);

  window.Edit3->setText(Tr("объекты.txt"));
  window.CheckBox1->setChecked(true);
  window.BitBtn1Click();
  EXPECT_EQ(applied[1].file_Object_, "объекты.txt");  // typed anew: as the file system spells it
  EXPECT_TRUE(applied[1].communication);
  // The untouched field keeps its CP1251 bytes even though the field typed anew next to it came
  // back as UTF-8.
  EXPECT_EQ(applied[1].file_Module, options.file_Module);

  window.Edit1->setText("other.bmp");
  window.BitBtn2Click();  // Cancel drops the edits
  // Still the two earlier entries, so Cancel never reached the callback.
  EXPECT_EQ(applied.size(), 2U);
}

TEST_F(SettingsWindowTest, PortButtonsFollowThePort) {
  window.cbPort->setEditText("/dev/ttyUSB7");
  window.cbBaudRate->setCurrentIndex(14);
  window.btnConnect->click();
  EXPECT_TRUE(port.PortIsOpen());
  EXPECT_EQ(port.Port(), "/dev/ttyUSB7");
  // The port receives the position in the rate list, not the speed: item 14 is the one shown as
  // 256000.
  EXPECT_EQ(port.BaudRate(), 14);
  EXPECT_FALSE(window.btnConnect->isEnabled());
  EXPECT_FALSE(window.cbPort->isEnabled());
  EXPECT_TRUE(window.btnDisconnect->isEnabled());

  window.Fill(TOptions{});  // a new showing keeps the open state
  EXPECT_FALSE(window.btnConnect->isEnabled());
  window.BitBtn2Click();  // Cancel leaves the port open
  EXPECT_TRUE(port.PortIsOpen());

  window.btnDisconnect->click();
  EXPECT_FALSE(port.PortIsOpen());
  EXPECT_TRUE(ClosedState());

  // The failed attempt must report its text once, byte for byte in CP1251, and leave the buttons
  // as they were before the click.
  port.openFailure = Cp1251("Попытка открыть несуществующий COM-порт");
  window.btnConnect->click();
  EXPECT_EQ(errors, std::vector<std::string>{*port.openFailure});
  EXPECT_TRUE(ClosedState());
}

TEST_F(SettingsWindowTest, ShowsTheLinesTrueStateAsItChanges) {
  // Reads the label afresh on each call, so every check sees the state at that moment.
  const auto stateText = [&] { return window.lblLineState->text().toStdString(); };
  EXPECT_EQ(stateText(), "Порт закрыт");
  // Rate 12 is again a list position, which the window shows as 115200.
  ASSERT_TRUE(line.Open("/dev/ttyUSB3", 12));  // opened elsewhere than through the window
  EXPECT_EQ(stateText(), "Порт открыт: /dev/ttyUSB3");
  EXPECT_EQ(window.cbPort->currentText(), "/dev/ttyUSB3");
  EXPECT_EQ(window.cbBaudRate->currentText(), "115200");
  EXPECT_TRUE(window.btnDisconnect->isEnabled());

  // Set before the unplugging so that reopening keeps failing and the reconnecting state holds
  // still while it is checked.
  port.openFailure = "gone";
  port.Unplug();  // the loss is reported and the attempts begin: "ВЫКЛ" stops them
  EXPECT_EQ(stateText(), "Связь потеряна, идёт переподключение: /dev/ttyUSB3");
  EXPECT_FALSE(window.btnConnect->isEnabled());
  EXPECT_TRUE(window.btnDisconnect->isEnabled());
  window.Fill(TOptions{});  // a showing while reconnecting names the line being reopened
  EXPECT_EQ(window.cbPort->currentText(), "/dev/ttyUSB3");
  EXPECT_EQ(window.cbBaudRate->currentText(), "115200");

  // With the failure removed, a later attempt can succeed. The attempts run from the event loop,
  // hence the spinning wait instead of an immediate check.
  port.openFailure.reset();
  ASSERT_TRUE(testing::SpinUntil([&] { return port.PortIsOpen(); }));
  // Reopened, the line is on trial until it has stayed up a while: then it counts as open.
  EXPECT_EQ(stateText(), "Связь потеряна, идёт переподключение: /dev/ttyUSB3");
  // The trial period outlasts the moment of reopening, so this wait gets a longer limit of 15000
  // ms.
  EXPECT_TRUE(
      testing::SpinUntil([&] { return stateText() == "Порт открыт: /dev/ttyUSB3"; }, 15000));
  window.btnDisconnect->click();
  EXPECT_EQ(stateText(), "Порт закрыт");
  EXPECT_TRUE(ClosedState());
  window.Fill(TOptions{});  // closed: the remembered line is offered
  EXPECT_EQ(window.cbPort->currentText(), "/dev/ttyUSB3");
}

}  // namespace
}  // namespace kvortel
