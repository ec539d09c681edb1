// Writes the About box's emblem as a PNG, so the desktop icon is the very same picture.
//   make-emblem <file.png>

#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "ui/windows/AboutBox.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-emblem <file.png>\n");
    return 2;
  }
  // A build step: there may be no display, and none is needed to paint an image.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (!kvortel::KvortelEmblem().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "make-emblem: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
