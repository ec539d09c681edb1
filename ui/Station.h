#pragma once

#include <functional>
#include <memory>
#include <string>

#include "automation/Automation.h"
#include "automation/PortFrameOutput.h"
#include "automation/SystemServices.h"
#include "core/Crc16.h"
#include "core/IniFile.h"
#include "core/Lifecycle.h"
#include "core/Plan.h"
#include "link/AnyPortLayer.h"
#include "link/FrameReceiver.h"
#include "link/StationLine.h"
#include "ui/ErrorGuard.h"
#include "ui/plan/BitmapCache.h"
#include "ui/plan/PlanEditor.h"
#include "ui/plan/PlanRenderer.h"
#include "ui/plan/PlanSurface.h"
#include "ui/plan/StatusMarkers.h"

namespace kvortel {

// Everything the main window works with, wired together once: the plan and its files, the
// serial line, the script engine, and the plan's drawing and editing. It owns no window.
class Station {
 public:
  Station(const std::string& iniPath, LogPane& log, WindowCaption& caption, Guard guard,
          std::function<void(const std::string&)> reportLostLine);
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

 private:
  std::unique_ptr<Plan> planOwner_ = std::make_unique<Plan>();

 public:
  Plan& plan = *planOwner_;
  TOptions Options;
  Crc16 crc;
  IniFile ini;
  AnyPortLayer port;  // a device, or a serial server by its tcp:// or rfc2217:// address
  FrameReceiver receiver;
  PortFrameOutput frameOutput{port};
  LocalClock clock;
  DetachedMessageProgram messageProgram;
  BitmapCache bitmaps;
  PlanSurface surface{bitmaps};
  PlanRenderer renderer{plan, Options, surface};
  StatusMarkers markers{plan, renderer};
  PlanEditor editor{plan, renderer};
  Automation automation;
  Lifecycle lifecycle{ini, crc, plan, Options, renderer};
  StationLine line;  // the port joined to the receiver, kept open and remembered
};

}  // namespace kvortel
