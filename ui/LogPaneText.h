#pragma once

#include <QString>
#include <compare>
#include <cstdint>
#include <string>
#include <utility>

#include "ui/LogPaneLines.h"

namespace kvortel {

// A place in the log pane's text: a line's number and a byte in it. A CP1251 byte is one UTF-16
// character on screen, so a column is also a place in the line's QString.
struct LogPanePos {
  std::int64_t line = 0;
  int column = 0;
  auto operator<=>(const LogPanePos&) const = default;
};

// The log pane's lines with the operator's caret and selection, and the editing that the operator
// can do in it. Caret and selection refer to lines by number: when their lines drop off the
// front, they are on the first line that is left, so a selection shrinks to what is still there.
class LogPaneText {
 public:
  const LogPaneLines& Lines() const { return lines_; }
  void Append(std::string cp1251) { lines_.Append(std::move(cp1251)); }
  void SetMaxLines(int maxLines) { lines_.SetMaxLines(maxLines); }

  LogPanePos Caret() const { return Valid(caret_); }
  // The selection in order; empty when both ends are the caret.
  std::pair<LogPanePos, LogPanePos> Selection() const;
  bool HasSelection() const { return Valid(anchor_) != Valid(caret_); }
  // The end of the last line.
  LogPanePos End() const;
  LogPanePos Valid(LogPanePos at) const;

  // With `select`, the selection's other end stays where it is.
  void MoveCaret(LogPanePos to, bool select);
  void SelectAll();
  // The word at `at`, or the one character there when it is not a word character.
  void SelectWord(LogPanePos at);
  QString SelectedText() const;  // lines joined with "\n"
  QString PlainText() const;
  QString Line(std::int64_t n) const;

  // The operator's typing: replaces the selection; a line break splits the line. Characters
  // CP1251 has no byte for become '?'.
  void Insert(const QString& text);
  void DeleteBackward();
  void DeleteForward();

 private:
  QString Text(LogPanePos from, LogPanePos to) const;
  void Delete(LogPanePos from, LogPanePos to);

  LogPaneLines lines_;
  LogPanePos caret_;
  LogPanePos anchor_;
};

}  // namespace kvortel
