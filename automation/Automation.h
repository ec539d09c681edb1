#pragma once

#include "automation/Actions.h"
#include "automation/FunctionMenu.h"
#include "automation/Interfaces.h"
#include "automation/ScriptRunner.h"
#include "core/Crc16.h"
#include "core/LogPane.h"
#include "core/Plan.h"
#include "link/Frame.h"

namespace kvortel {

// Everything the script engine works on and through.
struct AutomationEnvironment {
  const Crc16& crc;
  Plan& plan;
  const TCMD& frame;
  const Clock& clock;
  LogPane& log;
  MarkerPainter& markers;
  FrameOutput& frames;
  MessageProgram& messageProgram;
  WindowCaption& caption;
};

// The script engine assembled: action lists, the two script runners, the function menu.
struct Automation {
  explicit Automation(const AutomationEnvironment& e)
      : Actions(e.crc, e.plan, e.log, e.markers, e.frames, e.messageProgram),
        Scripts(e.crc, e.plan, e.frame, e.clock, Actions),
        Menu(e.plan, Actions, e.markers, e.caption) {}

  ActionRunner Actions;
  ScriptRunner Scripts;
  FunctionMenu Menu;
};

}  // namespace kvortel
