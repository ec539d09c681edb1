#include <gtest/gtest.h>

#include <QLabel>

#include "support/WindowFixture.h"

namespace kvortel {
namespace {

using SettingsWindowLayoutTest = testing::WindowFixture;

// The labels beside the port and rate lists end clear of them, the long "Скорость" as far as the
// short "Порт": the text's right edge (the labels are left-aligned and fit their text) is what
// the eye measures.
TEST_F(SettingsWindowLayoutTest, TheLabelsBesideTheListsStandClearOfThem) {
  auto window = Open();
  window->Button12Click();
  TForm_Settings& settings = *window->Form_Settings;
  settings.PageControl1->setCurrentIndex(0);
  const auto gap = [&](const char* name, const QWidget* field) {
    const auto* label = settings.findChild<QLabel*>(name);
    EXPECT_EQ(label->parentWidget(), field->parentWidget()) << name;
    return field->x() - (label->x() + label->fontMetrics().horizontalAdvance(label->text()));
  };
  const int port = gap("Label1", settings.cbPort);
  const int rate = gap("Label2", settings.cbBaudRate);
  EXPECT_GE(port, 3);
  EXPECT_GE(rate, port);
  settings.close();
}

}  // namespace
}  // namespace kvortel
