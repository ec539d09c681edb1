#pragma once

#include <QApplication>
#include <QMessageBox>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/PlanFixture.h"
#include "ui/windows/MainWindow.h"

namespace kvortel::testing {

// The main window over a small installation in a temporary current directory, journaling to
// journal.log there. Its one action script answers a PING from address 5 with a PONG.
class WindowFixture : public PlanFixture {
 protected:
  WindowFixture() {
    dir.Write("modules.txt", "1\r\n1~Hall~60~60~\r\n");
    dir.Write("objects.txt", "1\r\n7~1~Lamp~60~200~\r\n");
    dir.Write("functions.txt", "0\r\n");
    dir.Write("scripts.txt", "1\r\nevent 5:PING#do 5:PONG~answers\r\n0\r\n");
    dir.Write("Ini.ini",
              "[Options]\r\nfile_BMP=plan.bmp\r\nfile_Module=modules.txt\r\n"
              "file_Object_=objects.txt\r\nfile_Function_=functions.txt\r\n"
              "file_Script=scripts.txt\r\n");
  }

  std::unique_ptr<TForm1> Open() {
    auto window = std::make_unique<TForm1>(dir.Path("Ini.ini"), dir.Path("journal.log"));
    window->show();
    QApplication::processEvents();
    return window;
  }

  // The error box on screen, or none.
  static QMessageBox* ErrorBox() {
    QApplication::processEvents();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box != nullptr && box->isVisible()) return box;
    }
    return nullptr;
  }

  // The log pane's lines, after putting what it gathered on screen.
  static std::vector<std::string> PaneLines(TForm1& window) {
    window.FlushLog();
    std::vector<std::string> lines;
    const QString text = window.Memo1->toPlainText();
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
    return lines;
  }

  // The journal's line texts, without their time stamps.
  std::vector<std::string> JournalTexts() const {
    std::vector<std::string> texts;
    const std::string journal = dir.Read("journal.log");
    for (std::size_t at = 0; at < journal.size();) {
      const std::size_t end = std::min(journal.find('\n', at), journal.size());
      const std::string line = journal.substr(at, end - at);
      texts.push_back(line.size() >= 24 && line[23] == '\t' ? line.substr(24) : "torn: " + line);
      at = end + 1;
    }
    return texts;
  }
};

}  // namespace kvortel::testing
