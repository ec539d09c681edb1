#include <gtest/gtest.h>

#include <QCoreApplication>

// Tests of Qt-based code need an application object for event loops and signals.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
