#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <functional>

#include "core/Records.h"
#include "link/StationLine.h"
#include "ui/ErrorGuard.h"

namespace kvortel {

// The settings window: opens and closes the serial line at once ("ВКЛ", "ВЫКЛ") and shows its
// state as it changes, and on OK hands the five data file names and the links flag to the main
// window to apply. Created once.
class TForm_Settings : public QDialog {
 public:
  using ApplyOptions = std::function<void(const TOptions& EditOptions)>;

  TForm_Settings(StationLine& line, ApplyOptions applyOptions, Guard guard,
                 QWidget* parent = nullptr);

  // Fills the window for a showing: the ports present, with the line's port and rate selected
  // (the open one, else the remembered one, else the first present and 9600), and the current
  // options.
  void Fill(const TOptions& options);

  void btnConnectClick();
  void btnDisconnectClick();
  void BitBtn1Click();
  void BitBtn2Click();

  QTabWidget* PageControl1;
  QGroupBox* GroupBox1;
  QComboBox* cbPort;
  QComboBox* cbBaudRate;
  QPushButton* btnConnect;
  QPushButton* btnDisconnect;
  QLabel* lblLineState;
  QLineEdit* Edit1;
  QLineEdit* Edit2;
  QLineEdit* Edit3;
  QLineEdit* Edit4;
  QLineEdit* Edit5;
  QCheckBox* CheckBox1;
  QPushButton* BitBtn1;
  QPushButton* BitBtn2;

 private:
  void ShowLineState();
  void SelectLine(const std::string& device, int baudRateIndex);

  StationLine& line_;
  ApplyOptions applyOptions_;
  TOptions shown_;
  Guard guard_;
};

// File names are the file system's (UTF-8 on Linux); a name carried over from a Windows
// installation in CP1251 is shown decoded from CP1251.
QString FileNameForScreen(const std::string& name);

}  // namespace kvortel
