#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "link/PortMessages.h"
#include "support/PseudoTerminal.h"
#include "support/WindowFixture.h"

namespace kvortel {
namespace {

using testing::PseudoTerminal;

class ErrorReportingTest : public testing::WindowFixture {
 protected:
  static int BoxesOpen() {
    QApplication::processEvents();
    const QWidgetList widgets = QApplication::topLevelWidgets();
    return static_cast<int>(std::count_if(widgets.begin(), widgets.end(), [](QWidget* widget) {
      return qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible();
    }));
  }

  // How often the text (UTF-8) stands in the pane and in the journal.
  int InPane(TForm1& window, const std::string& text) {
    const std::vector<std::string> pane = PaneLines(window);
    return static_cast<int>(std::count(pane.begin(), pane.end(), text));
  }
  int InJournal(const std::string& text) {
    const std::vector<std::string> journal = JournalTexts();
    return static_cast<int>(std::count(journal.begin(), journal.end(), Cp1251(text)));
  }
};

// The operator is told of every error in the log pane and the journal, once each; the first opens
// a box, and those that come while it is open add no second box.
TEST_F(ErrorReportingTest, EveryErrorReachesThePaneAndTheJournalOnce) {
  auto window = Open();
  PseudoTerminal line;
  ASSERT_TRUE(window->OpenLineAtStart(line.SlaveName(), 12));
  line.CloseMaster();
  ASSERT_TRUE(QTest::qWaitFor([] { return ErrorBox() != nullptr; }, 5000));

  const std::string lost(port_messages::kLineLost);
  EXPECT_EQ(ErrorBox()->text().toStdString(), lost);
  EXPECT_EQ(InPane(*window, lost), 1);
  EXPECT_EQ(InJournal(lost), 1);

  window->Errors().Run([] { throw Error(Cp1251("Ошибка скрипта")); });
  EXPECT_EQ(BoxesOpen(), 1);
  EXPECT_EQ(ErrorBox()->text().toStdString(), lost);
  EXPECT_EQ(InPane(*window, "Ошибка скрипта"), 1);
  EXPECT_EQ(InJournal("Ошибка скрипта"), 1);
  EXPECT_EQ(InPane(*window, lost), 1);
  EXPECT_EQ(InJournal(lost), 1);
}

}  // namespace
}  // namespace kvortel
