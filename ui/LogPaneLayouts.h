#pragma once

#include <QFont>
#include <QTextLayout>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace kvortel {

// The screen layouts of the log pane's lines that are on screen or about to be: laying a line out
// is the costly part of showing it, so it is done for those lines only, once, and dropped when
// they leave. Lines wrap at the pane's width like QPlainTextEdit's, with its margin and spacing.
class LogPaneLayouts {
 public:
  static constexpr int kMargin = 4;  // QPlainTextEdit's document margin

  struct Layout {
    QTextLayout text;
    qreal height = 0;
  };

  // A new font or width lays every line out anew.
  void SetFormat(const QFont& font, int width);
  const Layout& Of(std::int64_t n, const std::string& cp1251);
  void Clear() { layouts_.clear(); }
  // Drops the layouts of the lines outside both ranges [from, to).
  void KeepOnly(std::int64_t from1, std::int64_t to1, std::int64_t from2, std::int64_t to2);

 private:
  std::unordered_map<std::int64_t, std::unique_ptr<Layout>> layouts_;
  QFont font_;
  int width_ = 0;
};

}  // namespace kvortel
