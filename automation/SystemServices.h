#pragma once

#include <string>

#include "automation/Interfaces.h"

namespace kvortel {

// The seconds of the local time.
class LocalClock final : public Clock {
 public:
  int CurrentSecond() const override;
};

// Starts "Message.exe" by name from the current directory, detached, without arguments and
// without waiting; a missing or failing program goes unnoticed.
class DetachedMessageProgram final : public MessageProgram {
 public:
  explicit DetachedMessageProgram(std::string path = "./Message.exe") : path_(std::move(path)) {}
  void Start() override;

 private:
  std::string path_;
};

}  // namespace kvortel
