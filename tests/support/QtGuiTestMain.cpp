#include <gtest/gtest.h>

#include <QGuiApplication>

// Drawing tests without windows: fonts need a Gui application, which runs on Qt's offscreen
// platform unless another one is asked for.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
