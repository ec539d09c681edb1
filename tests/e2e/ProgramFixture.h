#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>

#include <QImage>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Cp1251.h"
#include "link/FrameSender.h"
#include "support/PseudoTerminal.h"
#include "support/TempDir.h"

namespace kvortel::testing {

using namespace std::chrono_literals;

// The real program, started as a process over a small installation and a pseudo-terminal.
class ProgramFixture : public ::testing::Test {
 protected:
  ProgramFixture() {
    dir.Write("Ini.ini",
              "[Options]\r\nfile_BMP=plan.bmp\r\nfile_Module=modules.txt\r\n"
              "file_Object_=objects.txt\r\nfile_Function_=functions.txt\r\n"
              "file_Script=scripts.txt\r\ncommunication=0\r\n");
    QImage plan(200, 200, QImage::Format_RGB32);
    plan.fill(Qt::white);
    plan.save(QString::fromStdString(dir.Path("plan.bmp")), "BMP");
    std::filesystem::create_directory(dir.Path("Object"));
    for (const char* icon : {"Object/chip.bmp", "Object/question.bmp"}) {
      QImage image(8, 8, QImage::Format_RGB32);
      image.fill(Qt::gray);
      image.save(QString::fromStdString(dir.Path(icon)), "BMP");
    }
    dir.Write("modules.txt", "1\r\n5~\xCA\xEE\xF2\xE5\xEB~50~50~\r\n");
    dir.Write("objects.txt", "2\r\n1~1~Boiler~120~120~\r\n2~1~Lamp~50~150~\r\n");
    dir.Write("functions.txt", "0\r\n");
    dir.Write("scripts.txt",
              "3\r\nevent 5:PING#do 5:PONG \xEE\xEA~\r\n"
              "event 5:ALARM#error_on O1;warning_on M1;message p3 \xD2\xF0\xE5\xE2\xEE\xE3\xE0~\r\n"
              "event 5:ON#on_on O2~\r\n0\r\n");
    // The message program stands in for the installation's: it records that it ran.
    dir.Write("Message.exe", "#!/bin/sh\necho \"$#\" > started\ncp Message.txt shown\n");
    ::chmod(dir.Path("Message.exe").c_str(), 0755);
  }

  void Start(const QStringList& extra) {
    program.setWorkingDirectory(QString::fromStdString(dir.Root().string()));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(environment);
    program.start(KVORTEL_PROGRAM,
                  QStringList{"--ini", QString::fromStdString(dir.Path("Ini.ini")), "--log",
                              QString::fromStdString(dir.Path("journal.log"))} +
                      extra);
    ASSERT_TRUE(program.waitForStarted(10000));
  }

  // The service as systemd starts it: no display of any kind, in the installation's folder.
  // `environment` is added to the test's own; `shell`, when given, is run by sh in the program's
  // process just before it (its process id and descriptors are the program's).
  void StartHeadless(const QStringList& extra, const QProcessEnvironment& environment = {},
                     const QString& shell = {}) {
    QProcessEnvironment full = QProcessEnvironment::systemEnvironment();
    for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      full.remove(display);
    }
    for (const QString& name : environment.keys()) full.insert(name, environment.value(name));
    program.setProcessEnvironment(full);
    program.setWorkingDirectory(QString::fromStdString(dir.Root().string()));
    program.setProcessChannelMode(QProcess::SeparateChannels);
    const QStringList arguments =
        QStringList{"--headless", "--ini", QString::fromStdString(dir.Path("Ini.ini")), "--log",
                    QString::fromStdString(dir.Path("journal.log"))} +
        extra;
    if (shell.isEmpty()) {
      program.start(KVORTEL_PROGRAM, arguments);
    } else {
      program.start("/bin/sh",
                    QStringList{"-c", shell + "\nexec \"$0\" \"$@\"", KVORTEL_PROGRAM} + arguments);
    }
    ASSERT_TRUE(program.waitForStarted(10000));
  }

  // Never to process 0, which is the whole group: the test itself.
  void Signal(int number) {
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program.processId()), number);
  }

  // The program has the line open once the master side stops reporting a hang-up.
  bool WaitForPortOpen() const { return WaitForPortOpen(line, 20s); }
  static bool WaitForPortOpen(const PseudoTerminal& pty, std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{pty.MasterFd(), 0, 0};
      if (::poll(&p, 1, 20) == 0 || (p.revents & POLLHUP) == 0) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The journal's lines without their time stamps and without the program's start line, which
  // the station's own tests look at.
  std::vector<std::string> JournalLines(const std::string& name = "journal.log") const {
    std::vector<std::string> lines;
    const std::string journal = dir.Read(name);
    for (std::size_t start = 0; start < journal.size();) {
      const auto end = journal.find('\n', start);
      const std::string line = journal.substr(start, end - start);
      EXPECT_EQ(line.find('\t'), 23U) << line;  // "YYYY-MM-DD HH:MM:SS.mmm", a tab
      std::string text = line.substr(line.find('\t') + 1);
      if (!(text.starts_with("Kvortel ") && text.ends_with(" started"))) {
        lines.push_back(std::move(text));
      }
      start = end + 1;
    }
    return lines;
  }

  // What the installation's scripts journal for a PING and an ALARM from address 5.
  static std::vector<std::string> PingAlarmLines() {
    return {LogLine(5, "PING"),
            "do  do  5:PONG \xEE\xEA",
            LogLine(5, "ALARM"),
            Cp1251("Error ON Объект 1"),
            Cp1251("Wanring ON Модуль 1"),
            "message  message  p3 \xD2\xF0\xE5\xE2\xEE\xE3\xE0"};
  }

  static std::string LogLine(std::uint8_t address, const std::string& text) {
    return "# " + std::to_string(address) + " " +
           std::to_string(static_cast<unsigned char>(BuildFrame(35, address, text)[2])) + " " +
           std::to_string(text.size()) + " " + text;
  }

  TempDir dir;
  PseudoTerminal line;
  QProcess program;
};

}  // namespace kvortel::testing
