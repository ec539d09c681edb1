#include <gtest/gtest.h>

#include <QApplication>

// Window and painting tests run on Qt's offscreen platform unless another one is asked for, so
// that they need no display (also when CTest lists them).
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
