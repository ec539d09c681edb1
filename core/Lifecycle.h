#pragma once

#include <functional>

#include "core/Crc16.h"
#include "core/IniFile.h"
#include "core/Plan.h"
#include "core/PlanDrawing.h"
#include "core/Records.h"

namespace kvortel {

struct WindowGeometry {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
};

// What the main window passes in for start-up.
struct StartSteps {
  std::function<void(int left, int top)> PlaceWindow;
  // Sets the frame receiver's position to 0 and leaves move mode.
  std::function<void()> ResetRunState;
};

// The program's course in time: start-up, applying a confirmed configuration, shutdown. Works on
// the main window's state; the window and the port are reached only through what is passed in.
class Lifecycle {
 public:
  Lifecycle(const IniFile& ini, Crc16& crc, Plan& plan, TOptions& options, PlanDrawing& drawing)
      : ini_(ini), crc_(crc), plan_(plan), options_(options), drawing_(drawing) {}

  // The creation of the main window: the CRC table, the window's place and the options from the
  // configuration file, the run-state reset, then LoadAll. A failing load is raised after the
  // steps before it have taken effect.
  void Start(const StartSteps& steps);

  // Modules, objects, functions, scripts, then the whole plan drawn; the first failure ends it.
  void LoadAll();

  // LoadAll again, for a reload: each file replaces its tables only when it loaded whole, so a
  // failure keeps the failing file's tables (and those after it) as they were, while the files
  // before it have replaced theirs. The failure is raised as "'<file>' line <n>: <reason>". The
  // plan is drawn anew whenever a table was replaced. `filesLoaded` counts the files that replaced
  // their tables, also when it raises.
  void Reload(int& filesLoaded);

  // Stores the options, then rereads the module and object files whose names changed (byte for
  // byte) and draws the plan anew: picture, links, objects, modules. If the configuration file
  // cannot be written nothing in memory changes.
  void ApplyOptions(const TOptions& NewOptions);

  // Stores the window's place and size, then closes the port. The port is closed even when the
  // configuration file cannot be written; that failure is raised afterwards.
  void Close(const WindowGeometry& window, const std::function<void()>& closePortIfOpen);

 private:
  void LoadFiles(int& filesLoaded);

  const IniFile& ini_;
  Crc16& crc_;
  Plan& plan_;
  TOptions& options_;
  PlanDrawing& drawing_;
};

}  // namespace kvortel
