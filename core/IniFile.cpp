#include "core/IniFile.h"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "core/FileIo.h"
#include "core/TextToInt.h"

namespace kvortel {
namespace {

constexpr std::size_t kMaxValueLength = 2047;

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return Cp1251ToLower(static_cast<unsigned char>(x)) ==
           Cp1251ToLower(static_cast<unsigned char>(y));
  });
}

std::string_view Trim(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// One line of the file with its own line end, so that unchanged lines are written back as read.
struct Line {
  std::string text;
  std::string end;
};

std::optional<std::string_view> SectionName(std::string_view text) {
  text = Trim(text);
  if (text.empty() || text.front() != '[') return std::nullopt;
  text.remove_prefix(1);
  return Trim(text.substr(0, text.find(']')));
}

std::optional<std::string_view> KeyName(std::string_view text) {
  const auto equals = text.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view key = Trim(text.substr(0, equals));
  if (key.empty() || key.front() == ';') return std::nullopt;
  return key;
}

class IniText {
 public:
  explicit IniText(std::string_view contents) {
    while (!contents.empty()) {
      const auto newline = contents.find('\n');
      const std::size_t length = newline == std::string_view::npos ? contents.size() : newline;
      std::string_view text = contents.substr(0, length);
      const bool carriageReturn = !text.empty() && text.back() == '\r';
      if (carriageReturn) text.remove_suffix(1);
      // Each line keeps its own ending: "\r\n", "\n", or at the end of the file "\r" or none.
      std::string ending;
      if (carriageReturn) ending += '\r';
      if (newline != std::string_view::npos) ending += '\n';
      lines_.push_back({std::string(text), std::move(ending)});
      contents.remove_prefix(std::min(contents.size(), length + 1));
    }
  }

  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const {
    const auto lines = SectionLines(section);
    if (!lines) return std::nullopt;
    for (std::size_t i = lines->first; i < lines->second; ++i) {
      const auto name = KeyName(lines_[i].text);
      if (name && SameName(*name, key)) {
        const std::string_view text = lines_[i].text;
        return Trim(text.substr(text.find('=') + 1));
      }
    }
    return std::nullopt;
  }

  void Set(std::string_view section, std::string_view key, std::string_view value) {
    const auto lines = SectionLines(section);
    if (!lines) {
      EndLastLine();
      lines_.push_back({"[" + std::string(section) + "]", "\r\n"});
      lines_.push_back({std::string(key) + "=" + std::string(value), "\r\n"});
      return;
    }
    auto [first, last] = *lines;
    for (std::size_t i = first; i < last; ++i) {
      const auto name = KeyName(lines_[i].text);
      if (name && SameName(*name, key)) {
        lines_[i].text = std::string(*name) + "=" + std::string(value);
        return;
      }
    }
    while (last > first && Trim(lines_[last - 1].text).empty()) --last;
    if (last == lines_.size()) EndLastLine();
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(last),
                  {std::string(key) + "=" + std::string(value), "\r\n"});
  }

  std::string Contents() const {
    std::string contents;
    for (const Line& line : lines_) contents += line.text + line.end;
    return contents;
  }

 private:
  // The lines after the first header of that name, up to the next header.
  std::optional<std::pair<std::size_t, std::size_t>> SectionLines(std::string_view section) const {
    std::size_t header = 0;
    while (header < lines_.size()) {
      const auto name = SectionName(lines_[header].text);
      if (name && SameName(*name, section)) break;
      ++header;
    }
    if (header == lines_.size()) return std::nullopt;
    std::size_t last = header + 1;
    while (last < lines_.size() && !SectionName(lines_[last].text)) ++last;
    return std::pair{header + 1, last};
  }

  // Before a line is added after the last one, that line needs a whole line end: a file may end
  // without one, or with a lone CR.
  void EndLastLine() {
    if (!lines_.empty() && lines_.back().end != "\n") lines_.back().end = "\r\n";
  }

  std::vector<Line> lines_;
};

// For reading, a missing or unreadable file is empty: the defaults apply and nothing is reported.
IniText ReadForLookup(const std::string& path) {
  try {
    return IniText(ReadFileBytes(path));
  } catch (const Error&) {
    return IniText("");
  }
}

// For writing, only a missing file is empty: one that exists but cannot be read must not be
// replaced by a file holding just the new keys.
IniText ReadForUpdate(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error) && !error) return IniText("");
  try {
    return IniText(ReadFileBytes(path));
  } catch (const Error&) {
    throw Error(FormatMessage("Unable to write to %s", path));
  }
}

}  // namespace

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  const IniText ini = ReadForLookup(path_);
  const auto value = ini.Find(section, key);
  return std::string(value ? value->substr(0, kMaxValueLength) : defaultValue);
}

std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key,
                                  std::int32_t defaultValue) const {
  const std::string value = ReadString(section, key, "");
  return TryTextToInt(value).value_or(defaultValue);
}

void IniFile::WriteValues(std::string_view section, const KeyValues& values) const {
  IniText ini = ReadForUpdate(path_);
  for (const auto& [key, value] : values) ini.Set(section, key, value);
  try {
    ReplaceFileBytes(path_, ini.Contents());
  } catch (const Error&) {
    throw Error(FormatMessage("Unable to write to %s", path_));
  }
}

}  // namespace kvortel
