#pragma once

#include <cstdint>
#include <string>

namespace kvortel {

// Text fields hold CP1251 bytes. Numbers read from files keep only the low bits of their field.

struct TModule {
  std::string Name;
  std::uint8_t Code = 0;
  std::uint16_t X = 0;
  std::uint16_t Y = 0;
  std::string Icon;  // below "Object\"; empty: the default module icon
  bool On = false;
  bool Error = false;
  bool Warning = false;

  bool operator==(const TModule&) const = default;
};

struct TObject_ {
  std::string Name;
  std::uint8_t Module = 0;  // position of the owning module, not its Code
  std::uint8_t Code = 0;
  std::uint16_t X = 0;
  std::uint16_t Y = 0;
  std::string Icon;  // below "Object\"; empty: the default object icon
  bool On = false;
  bool Error = false;
  bool Warning = false;

  bool operator==(const TObject_&) const = default;
};

struct TFunction_ {
  std::string Name;
  bool IsModule = false;    // true: Parent is a module position; false: an object position
  std::uint8_t Parent = 0;  // position of the owner
  std::uint16_t Code = 0;   // functions are looked up by Code, the first match wins
  std::string Command;      // action list

  bool operator==(const TFunction_&) const = default;
};

struct TScript {
  std::string Text;  // condition list "#" action list
  std::string Comment;

  bool operator==(const TScript&) const = default;
};

// The configured data files and the links switch; field names are the keys of section Options.
struct TOptions {
  std::string file_BMP;
  std::string file_Module;
  std::string file_Object_;
  std::string file_Function_;
  std::string file_Script;
  bool communication = false;

  bool operator==(const TOptions&) const = default;
};

}  // namespace kvortel
