#include <QApplication>

#include "core/ProgramPaths.h"
#include "ui/windows/MainWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kvortel::TForm1 Form1(kvortel::DefaultIniPath());
  Form1.show();
  return QApplication::exec();
}
