#pragma once

#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSpinBox>
#include <memory>
#include <string>

#include "core/Journal.h"
#include "core/Records.h"
#include "station/Station.h"
#include "station/StationObserver.h"
#include "ui/ErrorReporter.h"
#include "ui/LogPaneView.h"
#include "ui/LogPaneWidget.h"
#include "ui/plan/PlanDisplay.h"
#include "ui/plan/PlanView.h"
#include "ui/windows/AboutBox.h"
#include "ui/windows/ConsoleWindow.h"
#include "ui/windows/ListWindow.h"
#include "ui/windows/SettingsWindow.h"

namespace kvortel {

// The main window `Form1`: the plan on the left; the log pane, the buttons that open the other
// windows, "Сохранить" and the test buttons on the right. A front end over the station: its
// creation starts the station (the configuration, the data files, the first drawing), its closing
// stores its place and closes the line. Every control's work runs through the error guard.
class TForm1 : public QMainWindow, private StationObserver {
 public:
  // The journal file, when given, overrides the configuration's [Log] File.
  explicit TForm1(const std::string& iniPath, const std::string& journalFile = {},
                  QWidget* parent = nullptr);
  ~TForm1() override;

  void Button2Click();   // "Сохранить"
  void Button12Click();  // "Настройки"
  void Button13Click();  // "Списки"
  void Button15Click();  // "Консоль"
  void Button17Click();  // "About"
  void Timer1Timer();

  // The value of SpinEdit1; text that is not a number counts as 0.
  int SpinValue() const;
  // A test button: the flag of the object at SpinEdit1's position, its markers, and the news of
  // it to the station's other observers.
  void TestButton(void (StatusMarkers::*setFlag)(int));

  // Opens the line at start: the named port (the command line's), or else the remembered line if
  // it was left open. A failure is shown like "ВКЛ"'s, printed on standard error, and the line
  // is tried again in the background. True when the port is open.
  bool OpenLineAtStart(const std::string& device, int baudRateIndex);

  // Runs when the window closes, before the position is stored.
  void SetOnClosing(std::function<void()> onClosing) { onClosing_ = std::move(onClosing); }

  LogPaneView& LogView() { return log_; }
  // Puts the lines logged so far on screen and into the journal now.
  void FlushLog() {
    log_.Flush();
    station_->log.Flush();
  }

  Station& station() { return *station_; }
  PlanDisplay& display() { return *display_; }
  ErrorReporter& Errors() { return errors_; }

  TOptions EditOptions;
  TObject_ CurObject;
  TFunction_ CurFunction;

  LogPaneWidget* Memo1;
  PlanView* Image1 = nullptr;
  QFrame* Shape1;
  QPushButton* Button2;
  QLineEdit* Edit5;
  QPushButton* Button14;
  QSpinBox* SpinEdit1;
  QPushButton* Button13;
  QPushButton* Button5;
  QPushButton* Button6;
  QPushButton* Button7;
  QPushButton* Button8;
  QPushButton* Button9;
  QPushButton* Button10;
  QPushButton* Button12;
  QPushButton* Button15;
  QPushButton* Button17;
  TForm_Settings* Form_Settings = nullptr;
  TForm_List* Form_List = nullptr;
  TForm_Console_HEX* Form_Console_HEX = nullptr;
  TAboutBox* AboutBox = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // What the station tells the window.
  void ModuleChanged(std::uint16_t position) override;
  void ObjectChanged(std::uint16_t position) override;
  void CaptionChanged(const std::string& cp1251) override;
  void SecondPassed() override;
  void LineLost(const std::string& message) override;

  QPushButton* AddButton(const char* caption, int x, int y, int width, int height, const char* name,
                         std::function<void()> action);
  void FormCreate();
  void FormClose();

  void OpenJournal();

  std::unique_ptr<Station> station_;
  std::unique_ptr<PlanDisplay> display_;
  LogPaneView log_;
  ErrorReporter errors_;
  std::function<void()> onClosing_;
};

}  // namespace kvortel
