#include "station/Station.h"

#include <cstdio>
#include <exception>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "core/PlanLookup.h"
#include "core/Version.h"
#include "link/FrameSender.h"

namespace kvortel {

Station::Station(const std::string& iniPath, const std::string& journalFile)
    : ini(iniPath),
      log(journal,
          [this](const std::string& line) { Tell([&](StationObserver& o) { o.LogLine(line); }); }),
      receiver(port, log),
      automation({crc, plan, receiver.Frame(), clock, log, *this, *this, messageProgram, *this}),
      lifecycle(ini, crc, plan, Options, *this),
      line(
          port, receiver, ini, [this](const std::function<void()>& work) { Run(work); },
          [this](const std::string& message) {
            Tell([&](StationObserver& o) { o.LineLost(message); });
          },
          log),
      journalFile_(journalFile),
      timer_([this] { Tick(); }) {
  receiver.SetOnFrame([this] {
    Tell([&](StationObserver& o) { o.FrameReceived(receiver.Frame()); });
    RunScripts([this] { automation.Scripts.RunActionScripts(); });
  });
  line.AddOnStateChanged([this](StationLine::State state) {
    Tell([&](StationObserver& o) { o.LineStateChanged(state); });
  });
  // A journal that stops writing (a full disk) is one line in the log, not one per line.
  journal.SetOnFailure([this](const std::string& text) {
    std::fprintf(stderr, "kvortel: %s\n", Cp1251ToUtf8(text).c_str());
    log.AppendLine(text);
  });
}

Station::~Station() {
  timer_.Stop();
  // The port's notifications and the reconnection timer reach into the station: stop them first.
  line.Shutdown();
}

void Station::AddObserver(StationObserver& observer) {
  observers_.push_back(&observer);
}

void Station::RemoveObserver(StationObserver& observer) {
  std::erase(observers_, &observer);
}

void Station::OpenJournal() {
  const std::string file = journalFile_.empty() ? ini.ReadString("Log", "File", "") : journalFile_;
  if (file.empty()) return;
  // The start line is written also when the file cannot be opened yet: the journal tries again.
  const auto writeStartLine = [this] {
    if (startLineWritten_) return;
    startLineWritten_ = true;
    std::string line = "Kvortel ";
    line += kProgramVersion;
    line += " started";
    journal.Write(line);
  };
  try {
    journal.Open(file);
  } catch (...) {
    writeStartLine();
    throw;
  }
  writeStartLine();
}

void Station::Start(const StartSteps& steps) {
  const auto place = steps.PlaceWindow ? steps.PlaceWindow : [](int, int) {};
  lifecycle.Start({place, [this, reset = steps.ResetRunState] {
                     receiver.ResetFramePos();
                     if (reset) reset();
                   }});
}

void Station::OpenLineAtStart(const std::string& device, int baudRateIndex) {
  line.OpenAtStart(device, baudRateIndex);
}

void Station::Run(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& error) {
    ReportError(error.what());
  } catch (...) {
    ReportError("Unknown error");
  }
}

void Station::ReportError(const std::string& text) {
  if (onError_) return onError_(text);
  std::fprintf(stderr, "kvortel: %s\n", Cp1251ToUtf8(text).c_str());
}

void Station::RunScripts(const std::function<void()>& scripts) {
  try {
    scripts();
  } catch (...) {
    Tell([](StationObserver& o) { o.ScriptsFailed(); });
    throw;
  }
}

void Station::Tick() {
  Run([this] {
    RunScripts([this] { automation.Scripts.RunTimeScripts(); });
    Tell([](StationObserver& o) { o.SecondPassed(); });
  });
}

void Station::RunFunction(std::uint16_t code) {
  const auto function = FindFunction(plan, code);
  if (!function) throw Error("Function " + std::to_string(code) + " not found");
  automation.Actions.ExecuteActions(function->Command);
}

void Station::Reload() {
  // The receiver is left alone: the line runs on through a reload, and a frame half received
  // must end as it began.
  // A file that fails keeps its tables, but those loaded before it are new: the front ends hear
  // of a reload whenever any table was replaced, failure or not, and of none that changed nothing.
  int filesLoaded = 0;
  try {
    lifecycle.Reload(filesLoaded);
  } catch (...) {
    if (filesLoaded > 0) Tell([](StationObserver& o) { o.Reloaded(); });
    throw;
  }
  Tell([](StationObserver& o) { o.Reloaded(); });
}

void Station::Close(const WindowGeometry& window) {
  lifecycle.Close(window, [this] { Shutdown(); });
}

void Station::Shutdown() {
  timer_.Stop();
  line.Shutdown();
  log.Flush();
}

void Station::DrawModuleMarkers(std::uint16_t position) {
  Tell([&](StationObserver& o) { o.ModuleChanged(position); });
}

void Station::DrawObjectMarkers(std::uint16_t position) {
  Tell([&](StationObserver& o) { o.ObjectChanged(position); });
}

void Station::SetCaption(const std::string& cp1251) {
  Tell([&](StationObserver& o) { o.CaptionChanged(cp1251); });
}

void Station::SendFrame(std::uint8_t start, std::uint8_t address, std::string_view text) {
  if (!kvortel::SendFrame(port, start, address, text)) {
    ++framesNotSent_;
    return;
  }
  Tell([&](StationObserver& o) { o.FrameSent(address, text); });
}

void Station::RedrawPlan() {
  if (drawing_) drawing_->RedrawPlan();
}
void Station::LoadPlanImage() {
  if (drawing_) drawing_->LoadPlanImage();
}
void Station::DrawLinks() {
  if (drawing_) drawing_->DrawLinks();
}
void Station::DrawModules() {
  if (drawing_) drawing_->DrawModules();
}
void Station::DrawObjects() {
  if (drawing_) drawing_->DrawObjects();
}

}  // namespace kvortel
