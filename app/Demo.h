#pragma once

#include <QProcess>
#include <string>

namespace kvortel {

// The demo: the installation in demo/ copied into a fresh folder (so that saving never changes
// the originals), the message program beside it, and the module simulator on a pseudo-terminal.
class Demo {
 public:
  Demo() = default;
  Demo(const Demo&) = delete;
  Demo& operator=(const Demo&) = delete;
  ~Demo();

  // Copies the installation and the message program into a new folder, which becomes the current
  // directory; returns the folder. Raises std::runtime_error.
  std::string PrepareFolder(const std::string& installation, const std::string& messageProgram);

  // Starts the simulator and returns the device it serves. Raises std::runtime_error.
  std::string StartSimulator(const std::string& simulator);

 private:
  QProcess simulator_;
};

// Where the demo installation lies: beside the program's build, or in the source tree.
std::string DemoInstallationFolder(const std::string& programFolder);

}  // namespace kvortel
