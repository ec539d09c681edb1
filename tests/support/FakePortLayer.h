#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Error.h"
#include "link/PortLayer.h"

namespace kvortel::testing {

// An in-memory port: feeds received bytes, records what is done to it (events), fails an
// opening or a chosen write, and simulates an unplug.
class FakePortLayer : public PortLayer {
 public:
  void SetPort(const std::string& name) override { name_ = name; }
  const std::string& Port() const override { return name_; }
  void SetBaudRate(int index) override { rate_ = index; }
  int BaudRate() const override { return rate_; }

  bool PortOpen() override {
    if (openFailure) throw Error(*openFailure);
    events.push_back("open");
    open = true;
    return true;
  }
  bool PortClose() override {
    events.push_back("close");
    open = false;
    input.clear();
    readAt_ = 0;
    return true;
  }
  bool PortIsOpen() const override { return open; }
  void PortSetRts(bool state) override { events.push_back(state ? "rts 1" : "rts 0"); }
  std::size_t PortWrite(std::string_view bytes) override {
    if (writes++ == failingWrite) throw Error("write failed");
    events.push_back("write");
    written += bytes;
    return bytes.size();
  }
  void PortDrain() override { events.push_back("drain"); }
  std::size_t PortReadInto(char* buffer, std::size_t count) override {
    const std::size_t taken = input.copy(buffer, count, readAt_);
    readAt_ += taken;
    if (readAt_ == input.size()) input.clear(), readAt_ = 0;
    return taken;
  }
  void SetOnRxChar(RxCharHandler handler) override { onRxChar_ = std::move(handler); }
  void SetOnLineLost(LineLostHandler handler) override { onLineLost_ = std::move(handler); }

  // Bytes arrive: notifications are raised while any wait, as the real port does.
  void Receive(std::string_view bytes) {
    input += bytes;
    while (open && Waiting() > 0 && onRxChar_) {
      const std::size_t before = Waiting();
      onRxChar_(before);
      if (Waiting() >= before) break;
    }
  }
  std::size_t Waiting() const { return input.size() - readAt_; }
  void Unplug() {
    open = false;
    if (onLineLost_) onLineLost_("line lost");
  }

  bool open = false;
  std::optional<std::string> openFailure;
  int failingWrite = -1;  // the index of the write that raises
  std::vector<std::string> events;
  std::string written;
  std::string input;

 private:
  std::string name_;
  int rate_ = kDefaultBaudRateIndex;
  int writes = 0;
  std::size_t readAt_ = 0;
  RxCharHandler onRxChar_;
  LineLostHandler onLineLost_;
};

}  // namespace kvortel::testing
