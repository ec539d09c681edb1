#pragma once

#include <functional>
#include <string>

#include "link/FrameReceiver.h"
#include "link/PortLayer.h"

namespace kvortel {

// Joins the port to the frame receiver: each received-characters notification takes the waiting
// characters, run through the caller's guard so that an error in the action scripts is shown and
// the next character is still delivered. A lost line resets the receiver and is reported.
class SerialLink {
 public:
  using Guard = std::function<void(const std::function<void()>& work)>;
  using Report = std::function<void(const std::string& message)>;

  SerialLink(PortLayer& port, FrameReceiver& receiver, Guard guard, Report reportLostLine);
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;
  ~SerialLink();

 private:
  PortLayer& port_;
};

}  // namespace kvortel
