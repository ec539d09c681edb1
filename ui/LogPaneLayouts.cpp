/*
 * Wraps log lines into positioned screen rows and caches the result by line number. Of fills the
 * cache with the font and width last given to SetFormat, and KeepOnly trims it. The stored row
 * positions and height then serve painting and scrolling alike.
 */
#include "ui/LogPaneLayouts.h"

#include <QTextOption>
#include <cmath>
#include <limits>

#include "ui/ScreenText.h"

namespace kvortel {

void LogPaneLayouts::SetFormat(const QFont& font, int width) {
  if (font == font_ && width == width_) return;
  font_ = font;
  width_ = width;
  layouts_.clear();
}

// The cached text is not compared with `cp1251`, so a line edited under the same number needs its
// layout dropped first. The reference survives later additions, because the map holds pointers.
const LogPaneLayouts::Layout& LogPaneLayouts::Of(std::int64_t n, const std::string& cp1251) {
  std::unique_ptr<Layout>& layout = layouts_[n];
  if (layout) return *layout;
  layout = std::make_unique<Layout>();
  QTextLayout& text = layout->text;
  text.setText(FromCp1251(cp1251));
  text.setFont(font_);
  text.setCacheEnabled(true);  // painted again at every repaint while on screen
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text.setTextOption(option);
  // No width yet (a pane not laid out): no wrapping, as QPlainTextEdit does.
  const qreal lineWidth = (width_ > 0 ? width_ : std::numeric_limits<int>::max()) - 2 * kMargin;
  qreal height = 0;
  text.beginLayout();
  for (QTextLine line = text.createLine(); line.isValid(); line = text.createLine()) {
    line.setLeadingIncluded(true);
    line.setLineWidth(lineWidth);
    line.setPosition(QPointF(kMargin, height));
    height += line.height();
    // Negative leading is rounded toward zero: -1.5 moves the next row up by 1.
    if (line.leading() < 0) height += std::ceil(line.leading());
  }
  text.endLayout();
  layout->height = height;
  return *layout;
}

void LogPaneLayouts::KeepOnly(std::int64_t from1, std::int64_t to1, std::int64_t from2,
                              std::int64_t to2) {
  std::erase_if(layouts_, [&](const auto& entry) {
    return (entry.first < from1 || entry.first >= to1) &&
           (entry.first < from2 || entry.first >= to2);
  });
}

}  // namespace kvortel
