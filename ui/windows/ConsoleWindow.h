#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "automation/Interfaces.h"
#include "ui/ErrorGuard.h"

namespace kvortel {

// The console: the operator composes one frame by hand (first byte and address as decimal
// numbers, then the text) and sends it. The labels show the character of the first byte, the
// checksum and the size; they change only when Edit2 or Edit5 changes. The window keeps its
// field contents from one showing to the next.
class TForm_Console_HEX : public QDialog {
 public:
  TForm_Console_HEX(FrameOutput& frames, Guard guard, QWidget* parent = nullptr);

  // Label1 := "Символ: " and the character of the first byte.
  void Edit2Change();
  // Label8 := the length of the text, then Label10 := the checksum of the frame.
  void Edit5Change();
  // Sends the frame built from the three fields.
  void Button1Click();

 private:
  FrameOutput& frames_;
  Guard guard_;
  QLabel* Label1;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;
  QLabel* Label10;
  QLineEdit* Edit2;
  QLineEdit* Edit3;
  QLineEdit* Edit5;
  QPushButton* Button1;
};

}  // namespace kvortel
