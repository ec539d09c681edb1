/*
 * Runs start-up, reload, a change of options and shutdown as fixed sequences of steps over state
 * owned elsewhere. The configuration file supplies the options, the options name the data files,
 * and these fill the plan that is then drawn. Start-up and reload share one loading sequence and
 * differ in how they treat a failure.
 */
#include "core/Lifecycle.h"

#include <string>

#include "core/PlanFiles.h"
#include "core/RecordFields.h"
#include "core/ScriptFiles.h"

namespace kvortel {
namespace {

constexpr const char* kPosition = "Position";
constexpr const char* kOptions = "Options";
constexpr int kDefaultWindowPlace = 180;

}  // namespace

void Lifecycle::Start(const StartSteps& steps) {
  crc_.CrcInitTable(kWordHashPolynomial);
  steps.PlaceWindow(ini_.ReadInteger(kPosition, "X", kDefaultWindowPlace),
                    ini_.ReadInteger(kPosition, "Y", kDefaultWindowPlace));
  options_.file_BMP = ini_.ReadString(kOptions, "file_BMP", "");
  options_.file_Module = ini_.ReadString(kOptions, "file_Module", "");
  options_.file_Object_ = ini_.ReadString(kOptions, "file_Object_", "");
  options_.file_Function_ = ini_.ReadString(kOptions, "file_Function_", "");
  options_.file_Script = ini_.ReadString(kOptions, "file_Script", "");
  options_.communication = ini_.ReadInteger(kOptions, "communication", 0) != 0;
  steps.ResetRunState();
  // A failed load leaves the counter alone, so if the module file cannot be loaded the plan starts
  // with no modules.
  plan_.ModuleCount = 0;
  LoadAll();
}

void Lifecycle::LoadAll() {
  int filesLoaded = 0;
  LoadFiles(filesLoaded);
  drawing_.RedrawPlan();
}

void Lifecycle::Reload(int& filesLoaded) {
  filesLoaded = 0;
  try {
    LoadFiles(filesLoaded);
  } catch (const DataFileError& error) {
    // When the first file fails no table was replaced, and the picture on screen still matches the
    // plan.
    if (filesLoaded > 0) drawing_.RedrawPlan();
    throw Error(error.Located());
  }
  drawing_.RedrawPlan();
}

// The count goes up only after a load returns, so it stays right when one raises: a failure in the
// function file leaves it at 2.
void Lifecycle::LoadFiles(int& filesLoaded) {
  LoadModules(plan_, options_.file_Module);
  ++filesLoaded;
  LoadObjects(plan_, options_.file_Object_);
  ++filesLoaded;
  LoadFunctions(plan_, options_.file_Function_);
  ++filesLoaded;
  LoadScripts(plan_, options_.file_Script);
  ++filesLoaded;
}

void Lifecycle::ApplyOptions(const TOptions& NewOptions) {
  // This comes first because it can raise; the options in memory are replaced only once they are
  // stored.
  ini_.WriteValues(kOptions, {{"file_BMP", NewOptions.file_BMP},
                              {"file_Module", NewOptions.file_Module},
                              {"file_Object_", NewOptions.file_Object_},
                              {"file_Function_", NewOptions.file_Function_},
                              {"file_Script", NewOptions.file_Script},
                              {"communication", NewOptions.communication ? "1" : "0"}});
  // The old names are needed after the assignment, to tell which files must be read again. New
  // function and script file names are stored here, but those files are not read.
  const TOptions kept = options_;
  options_ = NewOptions;
  if (options_.file_Module != kept.file_Module) LoadModules(plan_, options_.file_Module);
  if (options_.file_Object_ != kept.file_Object_) LoadObjects(plan_, options_.file_Object_);
  drawing_.LoadPlanImage();
  if (options_.communication) drawing_.DrawLinks();
  drawing_.DrawObjects();
  drawing_.DrawModules();
}

void Lifecycle::Close(const WindowGeometry& window, const std::function<void()>& closePortIfOpen) {
  try {
    ini_.WriteValues(kPosition, {{"X", std::to_string(window.Left)},
                                 {"Y", std::to_string(window.Top)},
                                 {"Height", std::to_string(window.Height)},
                                 {"Width", std::to_string(window.Width)}});
  } catch (...) {
    // The port is closed before the failure travels on, since the call below is not reached in
    // this case.
    closePortIfOpen();
    throw;
  }
  closePortIfOpen();
}

}  // namespace kvortel
