#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <string>

#include "ui/FormFont.h"
#include "ui/LogPaneView.h"
#include "ui/LogPaneWidget.h"

namespace {

using namespace kvortel;

// The main window's log pane, its size and font, on screen, holding `lines` lines.
class FilledPane {
 public:
  FilledPane(int lines, int maxLines) {
    window_.setFont(FormFont());
    window_.resize(280, 430);
    memo_->setGeometry(8, 8, 257, 417);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_.SetMaxLines(maxLines);
    for (int i = 0; i < lines; ++i) log_.LogLine(FrameLine(i));
    log_.Flush();
    window_.show();
    QApplication::processEvents();
  }

  // A received frame's log line as the receiver writes it: about 20 bytes.
  static std::string FrameLine(int i) {
    return "> 5 " + std::to_string(10000 + i % 50000) + " 8 STATUS";
  }

  void Append(const std::string& line) { log_.LogLine(line); }
  void Paint() {
    log_.Flush();
    memo_->viewport()->repaint();
  }

 private:
  QWidget window_;
  LogPaneWidget* memo_ = new LogPaneWidget(&window_);
  LogPaneView log_{*memo_};  // no journal: the pane's own cost only
};

// One line appended, with its share of the repaint that follows every hundred lines (a 25-a-second
// repaint at a few thousand lines a second). With a cap far above, the panes of 10 and of a million
// lines differ in nothing but their length; the third pane is full and drops a line per line.
void BM_LogPaneAppend(benchmark::State& state) {
  auto pane = std::make_unique<FilledPane>(static_cast<int>(state.range(0)),
                                           static_cast<int>(state.range(1)));
  const std::string line = FilledPane::FrameLine(7);
  int n = 0;
  for (auto _ : state) {
    pane->Append(line);
    if (++n % 100 == 0) pane->Paint();
  }
}
BENCHMARK(BM_LogPaneAppend)
    ->Args({10, 10000000})
    ->Args({1000000, 10000000})
    ->Args({1000000, 1000000})
    ->ArgNames({"lines", "cap"});

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
