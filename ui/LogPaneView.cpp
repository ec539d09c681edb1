#include "ui/LogPaneView.h"

#include "ui/ScreenText.h"

namespace kvortel {

void LogPaneView::AppendLine(std::string line) {
  memo_.appendPlainText(FromCp1251(line));
}

}  // namespace kvortel
