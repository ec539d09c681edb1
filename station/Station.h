#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/Automation.h"
#include "automation/SystemServices.h"
#include "core/Crc16.h"
#include "core/IniFile.h"
#include "core/Journal.h"
#include "core/Lifecycle.h"
#include "core/Plan.h"
#include "core/PlanDrawing.h"
#include "link/AnyPortLayer.h"
#include "link/FrameReceiver.h"
#include "link/StationLine.h"
#include "station/SecondAlignedTimer.h"
#include "station/StationLog.h"
#include "station/StationObserver.h"

namespace kvortel {

// The station: the installation's plan and options, the serial line, the frame receiver, the
// script engine and the journal, wired together once. It knows no window: front ends (the main
// window, the headless service, a bridge) hear its events as observers and drive it through its
// commands.
class Station final : private MarkerPainter,
                      private WindowCaption,
                      private FrameOutput,
                      private PlanDrawing {
 public:
  using ErrorHandler = std::function<void(const std::string& cp1251)>;

  // `journalFile`, when given, overrides the configuration's [Log] File.
  Station(const std::string& iniPath, const std::string& journalFile);
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;
  ~Station() override;

  // Observers are called in the order they were added; one must be removed before it goes.
  void AddObserver(StationObserver& observer);
  void RemoveObserver(StationObserver& observer);
  // Where the errors of the line, the timer and the commands run through Run() are shown; until
  // one is set, standard error.
  void SetErrorHandler(ErrorHandler handler) { onError_ = std::move(handler); }
  // The plan view's drawing steps; without one (the service) nothing is drawn.
  void SetDrawing(PlanDrawing* drawing) { drawing_ = drawing; }

  // Start-up, in this order. The journal: raises "Journal '<file>': <error>" and is tried again
  // at each line; the first call writes "Kvortel <version> started" into it, where a replay
  // restarts its clock. Then the configuration and the data files (raises the first failure after
  // the steps before it have taken effect). Then the line: the named port or the remembered one
  // (raises a failure once, and tries again in the background). Then the one-second timer.
  void OpenJournal();
  void Start(const StartSteps& steps);
  void OpenLineAtStart(const std::string& device, int baudRateIndex);
  void StartTimer() { timer_.Start(); }

  // Runs work and shows any error it raises through the error handler: no exception leaves.
  void Run(const std::function<void()>& work);
  // One second: the time scripts, then SecondPassed unless they raised.
  void Tick();

  // Commands, as a front end gives them. Failures raise.
  // A frame to the address, as the console sends it.
  void SendFrame(std::uint8_t address, std::string_view text) { SendFrame(35, address, text); }
  // An action list in the script language, run as a function's.
  void RunActionList(std::string_view actions) { automation.Actions.ExecuteActions(actions); }
  // The function with this code (the first in the table) run as its menu item runs it; raises
  // "Function <code> not found" when there is none.
  void RunFunction(std::uint16_t code);
  // The installation's files read again: modules, objects, functions, scripts; the plan redrawn.
  // A file that does not load keeps its tables and raises "'<file>' line <n>: <reason>"; the
  // observers hear Reloaded when any table was replaced. The line and the receiver run on.
  void Reload();
  // The end of a window: its place stored, then as Shutdown().
  void Close(const WindowGeometry& window);
  // The end: the timer stopped, the line closed (remembered as it is), the journal written.
  void Shutdown();

  // Where frames go out for the console and the scripts: the line, told to the observers once
  // written. A frame that could not go out (the line closed) is counted instead.
  FrameOutput& Frames() { return *this; }
  // Where a front end's own function menu repaints records and sets the caption, so that every
  // observer hears of what its "Click" did.
  MarkerPainter& Markers() { return *this; }
  WindowCaption& Caption() { return *this; }
  std::uint64_t FramesNotSent() const { return framesNotSent_; }
  // A record's flags changed outside the scripts (the test buttons): repaint and publish it.
  void ObjectChanged(std::uint16_t position) { DrawObjectMarkers(position); }

 private:
  std::unique_ptr<Plan> planOwner_ = std::make_unique<Plan>();
  std::vector<StationObserver*> observers_;
  ErrorHandler onError_;
  PlanDrawing* drawing_ = nullptr;

  template <typename Event>
  void Tell(Event event) {
    for (StationObserver* observer : observers_) event(*observer);
  }

  void DrawModuleMarkers(std::uint16_t position) override;
  void DrawObjectMarkers(std::uint16_t position) override;
  void SetCaption(const std::string& cp1251) override;
  void SendFrame(std::uint8_t start, std::uint8_t address, std::string_view text) override;
  void RedrawPlan() override;
  void LoadPlanImage() override;
  void DrawLinks() override;
  void DrawModules() override;
  void DrawObjects() override;

  void ReportError(const std::string& text);
  // Runs scripts; an error they raise is told to the observers, then raised on.
  void RunScripts(const std::function<void()>& scripts);

 public:
  Plan& plan = *planOwner_;
  TOptions Options;
  Crc16 crc;
  IniFile ini;
  Journal journal;
  StationLog log;
  AnyPortLayer port;  // a device, or a serial server by its tcp:// or rfc2217:// address
  FrameReceiver receiver;
  LocalClock clock;
  DetachedMessageProgram messageProgram;
  Automation automation;
  Lifecycle lifecycle;
  StationLine line;  // the port joined to the receiver, kept open and remembered

 private:
  std::string journalFile_;
  std::uint64_t framesNotSent_ = 0;
  bool startLineWritten_ = false;
  SecondAlignedTimer timer_;
};

}  // namespace kvortel
