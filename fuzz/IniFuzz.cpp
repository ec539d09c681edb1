// Ini.ini as edited by hand: any contents, then one key written. Properties: the key reads back
// with the value written, and every line the write did not touch keeps its bytes (only a last
// line without a whole line end may get one).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/Error.h"
#include "core/IniFile.h"
#include "fuzz/FuzzSupport.h"

namespace {

using namespace kvortel;

std::string path;

struct Line {
  std::string text;
  std::string end;
  bool operator==(const Line&) const = default;
};

std::vector<Line> Lines(std::string_view contents) {
  std::vector<Line> lines;
  while (!contents.empty()) {
    const auto newline = contents.find('\n');
    std::string_view text = contents.substr(0, newline);
    std::string end = newline == std::string_view::npos ? "" : "\n";
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1), end.insert(0, "\r");
    lines.push_back({std::string(text), end});
    contents.remove_prefix(newline == std::string_view::npos ? contents.size() : newline + 1);
  }
  return lines;
}

bool Trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  return text.empty() || (!blank(text.front()) && !blank(text.back()));
}

// Names and values a program writes: one line each, no surrounding blanks; a key is no comment,
// holds no "=" and does not look like a section header.
bool Writable(std::string_view section, std::string_view key, std::string_view value) {
  return section.find_first_of("\r\n]") == std::string_view::npos && Trimmed(section) &&
         !key.empty() && key.find_first_of("\r\n=") == std::string_view::npos && Trimmed(key) &&
         key.front() != ';' && key.front() != '[' &&
         value.find_first_of("\r\n") == std::string_view::npos && Trimmed(value) &&
         value.size() <= 2047;
}

std::string Read() {
  std::ostringstream contents;
  contents << std::ifstream(path, std::ios::binary).rdbuf();
  return contents.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  path = kvortel::fuzzing::ScratchFolder() + "/Ini.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Section, key and value, each ended by a NUL byte, then the file's contents.
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  for (auto& part : parts) {
    const auto end = input.find('\0');
    if (end == std::string_view::npos) return 0;
    part = input.substr(0, end);
    input.remove_prefix(end + 1);
  }
  const auto& [section, key, value] = parts;
  if (!Writable(section, key, value)) return 0;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(input.data(), static_cast<std::streamsize>(input.size()));

  const IniFile ini(path);
  (void)ini.ReadString(section, key, "");
  ini.WriteString(section, key, value);
  FUZZ_CHECK(ini.ReadString(section, key, "\x01missing") == value);

  // Every line before the write is still there, in order, with its bytes; at most two new lines
  // (a section header and the key) or one rewritten key line.
  const std::vector<Line> before = Lines(input);
  const std::vector<Line> after = Lines(Read());
  FUZZ_CHECK(after.size() >= before.size() && after.size() <= before.size() + 2);
  std::size_t j = 0;
  std::size_t changed = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const bool lastUnfinished =
        i + 1 == before.size() && before[i].end != "\n" && before[i].end != "\r\n";
    const auto same = [&](const Line& line) {
      return line == before[i] ||
             (lastUnfinished && line.text == before[i].text && line.end == "\r\n");
    };
    while (j < after.size() && !same(after[j]) && after.size() - j > before.size() - i) ++j;
    if (j < after.size() && same(after[j])) {
      ++j;
    } else {
      ++changed, ++j;  // the key's own line, rewritten in place
    }
  }
  FUZZ_CHECK(changed <= 1);
  FUZZ_CHECK(changed == 0 || after.size() == before.size());
  return 0;
}
