/*
 * Prepares what --demo needs before the main window exists: it finds the demo installation, copies
 * it to a temporary folder and starts the module simulator, whose device main then opens as the
 * port. The simulator lives as long as the Demo object.
 */
#include "app/Demo.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace kvortel {

namespace fs = std::filesystem;

// Asks the simulator to end and kills it after two seconds. The temporary folder stays.
Demo::~Demo() {
  if (simulator_.state() != QProcess::NotRunning) {
    simulator_.terminate();
    if (!simulator_.waitForFinished(2000)) simulator_.kill();
  }
}

std::string DemoInstallationFolder(const std::string& programFolder) {
  // Last: where the package puts it, found relative to the program so an unpacked copy works too.
  for (const fs::path& candidate :
       {fs::path(programFolder) / "demo", fs::path(KVORTEL_DEMO_DIR),
        (fs::path(programFolder) / ".." / "share" / "kvortel" / "demo").lexically_normal()}) {
    // With an error code, a place that cannot be examined counts as missing instead of raising.
    std::error_code error;
    if (fs::exists(candidate / "Ini.ini", error)) return candidate.string();
  }
  throw std::runtime_error("the demo installation was not found (looked for demo/Ini.ini)");
}

std::string Demo::PrepareFolder(const std::string& installation,
                                const std::string& messageProgram) {
  std::string folder = (fs::temp_directory_path() / "kvortel-demo-XXXXXX").string();
  // mkdtemp writes the unique name over the X's in place, so folder holds the real path
  // afterwards.
  if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("cannot create " + folder);
  std::error_code error;
  fs::copy(installation, folder, fs::copy_options::recursive, error);
  if (error) throw std::runtime_error("cannot copy the demo: " + error.message());
  if (fs::exists(messageProgram)) fs::copy_file(messageProgram, fs::path(folder) / "Message.exe");
  // Comes after the copies, since relative source paths would no longer resolve.
  fs::current_path(folder);
  return folder;
}

std::string Demo::StartSimulator(const std::string& simulator) {
  simulator_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  simulator_.start(QString::fromLocal8Bit(simulator.c_str()), {"--pty"});
  // Its first line names the device: "PTY /dev/pts/N".
  QByteArray line;
  while (!line.contains('\n') && simulator_.waitForReadyRead(5000)) line += simulator_.readLine();
  if (!line.startsWith("PTY ")) throw std::runtime_error("the module simulator did not start");
  // What the simulator says afterwards goes to our standard output.
  QObject::connect(&simulator_, &QProcess::readyReadStandardOutput, [this] {
    const QByteArray text = simulator_.readAllStandardOutput();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
    std::fflush(stdout);
  });
  return line.mid(4).trimmed().toStdString();
}

}  // namespace kvortel
