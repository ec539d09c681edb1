#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvortel {

// The configuration file in the usual INI form. Sections and keys are found without regard to
// case (CP1251 letters included); the first section and the first key of a name count. Every
// call reads the file anew, so changes made by hand while the program runs are kept.
//
// Writing changes only the lines it must: an existing key's line is rewritten in place, a new
// key goes after the last line of its section, a new section is appended at the end, and a
// missing file is created. Every other byte of the file stays as it was.
class IniFile {
 public:
  using KeyValues = std::vector<std::pair<std::string, std::string>>;

  explicit IniFile(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

  // The value without its surrounding blanks, at most 2047 characters; the default when the file,
  // the section or the key is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;

  // Decimal, or hexadecimal after "$", "0x" or "0X"; a missing or non-numeric value gives the
  // default.
  std::int32_t ReadInteger(std::string_view section, std::string_view key,
                           std::int32_t defaultValue) const;

  // Writes the keys of one section in the order given, as one replacement of the file: either all
  // of them reach the file or none. Raises "Unable to write to %s" with the file's path.
  void WriteValues(std::string_view section, const KeyValues& values) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value) const {
    WriteValues(section, {{std::string(key), std::string(value)}});
  }
  void WriteInteger(std::string_view section, std::string_view key, std::int32_t value) const {
    WriteValues(section, {{std::string(key), std::to_string(value)}});
  }

 private:
  std::string path_;
};

}  // namespace kvortel
