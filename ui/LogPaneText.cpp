/*
 * Keeps the caret and selection over the stored lines and turns each edit into one replacement of
 * whole lines. Stored positions may go stale when lines drop off, so they are brought into range
 * when read. Insert does all the editing: the delete methods select what should go and insert
 * nothing.
 */
#include "ui/LogPaneText.h"

#include <QList>
#include <algorithm>
#include <vector>

#include "ui/ScreenText.h"

namespace kvortel {
namespace {

int Length(const std::string& line) {
  return static_cast<int>(line.size());
}

// Converts the whole text at once if possible, otherwise code point by code point, so a character
// made of a surrogate pair gives a single '?'.
std::string TypedToCp1251(const QString& text) {
  if (auto bytes = ToCp1251(text)) return *bytes;
  std::string out;
  for (const uint code : text.toUcs4()) {
    const char32_t c = code;
    out += ToCp1251(QString::fromUcs4(&c, 1)).value_or("?");
  }
  return out;
}

bool IsWordCharacter(QChar c) {
  return c.isLetterOrNumber() || c == '_';
}

}  // namespace

std::pair<LogPanePos, LogPanePos> LogPaneText::Selection() const {
  const LogPanePos anchor = Valid(anchor_);
  const LogPanePos caret = Valid(caret_);
  return {std::min(anchor, caret), std::max(anchor, caret)};
}

LogPanePos LogPaneText::End() const {
  if (lines_.IsEmpty()) return {lines_.First(), 0};
  return {lines_.End() - 1, Length(lines_[lines_.End() - 1])};
}

// A position before the first line moves to that line's start, one past the last line to the end
// of the text; otherwise only the column is clamped.
LogPanePos LogPaneText::Valid(LogPanePos at) const {
  if (lines_.IsEmpty() || at.line < lines_.First()) return {lines_.First(), 0};
  if (at.line >= lines_.End()) return End();
  return {at.line, std::clamp(at.column, 0, Length(lines_[at.line]))};
}

void LogPaneText::MoveCaret(LogPanePos to, bool select) {
  caret_ = Valid(to);
  if (!select) anchor_ = caret_;
}

void LogPaneText::SelectAll() {
  anchor_ = {lines_.First(), 0};
  caret_ = End();
}

void LogPaneText::SelectWord(LogPanePos at) {
  if (lines_.IsEmpty()) return;
  at = Valid(at);
  const QString line = Line(at.line);
  int from = at.column;
  int to = at.column;
  if (to < line.size() && IsWordCharacter(line[to])) {
    while (from > 0 && IsWordCharacter(line[from - 1])) --from;
    while (to < line.size() && IsWordCharacter(line[to])) ++to;
  } else if (from > 0 && IsWordCharacter(line[from - 1])) {  // just after a word's end
    while (from > 0 && IsWordCharacter(line[from - 1])) --from;
  } else if (to < line.size()) {
    // Neither side is a word character, so take the one at the position. At the line's end there
    // is none, and the selection stays empty.
    ++to;
  }
  anchor_ = {at.line, from};
  caret_ = {at.line, to};
}

QString LogPaneText::SelectedText() const {
  const auto [from, to] = Selection();
  return Text(from, to);
}

QString LogPaneText::PlainText() const {
  return Text({lines_.First(), 0}, End());
}

QString LogPaneText::Line(std::int64_t n) const {
  return FromCp1251(lines_[n]);
}

QString LogPaneText::Text(LogPanePos from, LogPanePos to) const {
  if (lines_.IsEmpty()) return {};
  std::string text;
  for (std::int64_t n = from.line; n <= to.line; ++n) {
    const std::string& line = lines_[n];
    const int begin = n == from.line ? from.column : 0;
    const int end = n == to.line ? to.column : Length(line);
    text.append(line, static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
    if (n != to.line) text += '\n';
  }
  return FromCp1251(text);
}

void LogPaneText::Insert(const QString& text) {
  QString typed = text;
  typed.replace("\r\n", "\n").replace('\r', '\n');
  const auto [from, to] = Selection();
  if (lines_.IsEmpty()) lines_.Append({});  // the first thing typed into an empty pane
  // Checked again because an empty pane has just gained its first line.
  const LogPanePos at = Valid(from);
  const LogPanePos end = Valid(to);

  std::vector<std::string> pieces;
  const std::string bytes = TypedToCp1251(typed);
  for (std::size_t begin = 0;;) {
    const std::size_t newline = bytes.find('\n', begin);
    // For the last piece `newline` is npos, and the huge count makes substr run to the end. Empty
    // text still yields one empty piece, which deletion relies on.
    pieces.push_back(bytes.substr(begin, newline - begin));
    if (newline == std::string::npos) break;
    begin = newline + 1;
  }
  pieces.front().insert(0, lines_[at.line], 0, static_cast<std::size_t>(at.column));
  // The caret is taken after the kept start is put in front but before the kept tail is added, so
  // it lands right after the typed text. Typing "x\ny" over columns 1 to 3 of "abcd" gives "ax"
  // and "yd", with the caret at column 1 of the second line.
  const LogPanePos caret{at.line + static_cast<std::int64_t>(pieces.size()) - 1,
                         Length(pieces.back())};
  pieces.back().append(lines_[end.line], static_cast<std::size_t>(end.column));
  lines_.Replace(at.line, end.line + 1, std::move(pieces));
  // The added lines may have pushed old ones over the limit, the caret's own among them.
  caret_ = anchor_ = Valid(caret);
}

void LogPaneText::DeleteBackward() {
  if (HasSelection()) return Insert({});
  const LogPanePos at = Caret();
  if (at.column > 0) {
    Delete({at.line, at.column - 1}, at);
  } else if (at.line > lines_.First()) {
    // At column 0 the range covers just the line break, so the line joins the one before it.
    Delete({at.line - 1, Length(lines_[at.line - 1])}, at);
  }
}

void LogPaneText::DeleteForward() {
  if (HasSelection()) return Insert({});
  const LogPanePos at = Caret();
  // Also ends the empty case, where caret and end are both column 0 of the first line number.
  if (at == End()) return;
  Delete(at, at.column < Length(lines_[at.line]) ? LogPanePos{at.line, at.column + 1}
                                                 : LogPanePos{at.line + 1, 0});
}

void LogPaneText::Delete(LogPanePos from, LogPanePos to) {
  anchor_ = from;
  caret_ = to;
  Insert({});
}

}  // namespace kvortel
