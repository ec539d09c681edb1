// kvortel-message: the demo's message display, started as Message.exe by the message action.
// It shows the three lines of Message.txt in the current directory: line 1 is a flag (1: an
// alert, raised with a beep; 0: a plain notice), line 2 how many seconds the message stays
// (0: until it is closed, at most ten minutes), line 3 the text.

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QStringDecoder>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QFile file("Message.txt");
  if (!file.open(QIODevice::ReadOnly)) return 1;
  QStringDecoder cp1251("windows-1251");
  const QStringList lines = QString(cp1251.decode(file.readAll())).split("\r\n");
  const bool alert = lines.value(0).trimmed() != "0";
  bool number = false;
  int seconds = lines.value(1).trimmed().toInt(&number);
  if (!number || seconds <= 0 || seconds > 600) seconds = 600;

  QMessageBox box(alert ? QMessageBox::Warning : QMessageBox::Information,
                  QString::fromUtf8("Сообщение"), lines.value(2), QMessageBox::Ok);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, alert);
  if (alert) QApplication::beep();
  QTimer::singleShot(seconds * 1000, &box, [&box] { box.accept(); });
  box.exec();
  return 0;
}
