// kvortel-sim: the modules at the other end of the line, for the demo and for trying things out.
// It sends the modules' frames (status reports, alarms now and then), answers the frames that
// the demo's functions and scripts send, and prints what crosses the line.
//
//   kvortel-sim --pty                 create a pseudo-terminal pair; prints "PTY <device>" first
//   kvortel-sim --device PATH [--baud RATE]
//   --answer-only                     send nothing of its own, only answer

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/Cp1251.h"
#include "link/FrameAssembler.h"
#include "link/FrameSender.h"

namespace {

using Clock = std::chrono::steady_clock;
using kvortel::BuildFrame;
using kvortel::Cp1251ToUtf8;
using kvortel::FrameAssembler;
using kvortel::TCMD;

// A signal handler may safely write little else than this type. Run() looks at it on every turn.
volatile std::sig_atomic_t stopRequested = 0;

// A rate outside the list becomes 9600, and so does text that atoi turns into 0.
speed_t SpeedOf(int baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    default:
      return B9600;
  }
}

// Raw mode turns off echo and line-end translation, which would otherwise send frames back or
// change their bytes. A descriptor that is no terminal is left as it is.
void MakeRaw(int fd, int baud) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return;
  ::cfmakeraw(&settings);
  ::cfsetspeed(&settings, SpeedOf(baud));
  // CLOCAL ignores the modem control lines, and CREAD turns the receiver on.
  settings.c_cflag |= CLOCAL | CREAD;
  ::tcsetattr(fd, TCSANOW, &settings);
}

// Plays the modules in a single thread: Run() alternates between timed events and incoming bytes,
// so nothing here needs a lock. The callbacks hold `this`, so the object must stay where it was
// built. The descriptor remains the caller's to close.
class Simulator {
 public:
  Simulator(int fd, bool ownEvents) : fd_(fd) {
    assembler_.SetOnFrame([this](const TCMD& frame) { Answer(frame); });
    // With no events nothing calls Temperature() either, so STATUS is then answered with the
    // starting T=64.
    if (!ownEvents) return;
    const auto now = Clock::now();
    using std::chrono::seconds;
    Every(now + seconds(1), seconds(4), [this] { Temperature(); });
    // Each follow-up comes well within its period, here 6 s of 15, so an alarm is over before the
    // next one starts.
    Every(now + seconds(3), seconds(15), [this] {
      Send(2, "ALARM");
      After(std::chrono::seconds(6), [this] { Send(2, "OK"); });
    });
    Every(now + seconds(2), seconds(9), [this] {
      Send(3, "MOTION");
      After(std::chrono::seconds(3), [this] { Send(3, "CLEAR"); });
    });
    Every(now + seconds(5), seconds(13), [this] {
      Send(3, "DOOR=OPEN");
      After(std::chrono::seconds(4), [this] { Send(3, "DOOR=CLOSED"); });
    });
  }

  void Run() {
    while (stopRequested == 0) {
      RunDue();
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit bounds how late an event can run on a quiet line. A signal also ends the
      // wait, and the loop then sees the flag.
      const int ready = ::poll(&p, 1, 50);
      if (ready <= 0 || (p.revents & POLLIN) == 0) continue;
      char buffer[512];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EIO) {  // nobody on the other side yet
        ::poll(nullptr, 0, 100);
        continue;
      }
      // Frames may be split between reads or share one, so the assembler takes single bytes and
      // keeps its state from one read to the next.
      for (ssize_t i = 0; i < got; ++i) assembler_.Advance(buffer[i]);
    }
  }

 private:
  struct Event {
    Clock::time_point due;
    Clock::duration period{};  // zero: once
    std::function<void()> action;
  };

  // Called only while constructing. An action must not call it, since RunDue() is then walking
  // events_ and growth would invalidate the loop; actions use After() instead.
  void Every(Clock::time_point first, Clock::duration period, std::function<void()> action) {
    events_.push_back({first, period, std::move(action)});
  }
  void After(Clock::duration delay, std::function<void()> action) {
    pending_.push_back({Clock::now() + delay, {}, std::move(action)});
  }

  void RunDue() {
    const auto now = Clock::now();
    for (Event& event : events_) {
      if (event.due > now) continue;
      // Steps from the planned time, not from now, so delays do not add up: the temperature stays
      // due at 1, 5, 9 s. After a long stall the missed turns are made up one per call.
      event.due += event.period;
      event.action();
    }
    // Due entries are moved out before any of them runs, so an action may call After() without
    // disturbing the walk over pending_.
    std::vector<Event> due;
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->due <= now) {
        due.push_back(std::move(*it));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    for (Event& event : due) event.action();
  }

  void Temperature() {
    // Climbs by 3 and falls by 2 between turning points: 64, 67, 70, 73, 76, then 74, 72 and so on
    // down to 60.
    temperature_ += rising_ ? 3 : -2;
    if (temperature_ >= 76) rising_ = false;
    if (temperature_ <= 60) rising_ = true;
    Send(2, "T=" + std::to_string(temperature_));
    // HOT goes out above 72 and NORMAL only below 70, so on the first climb HOT comes at 73 and
    // NORMAL at 68. The gap and hot_ keep each from being repeated. The comma puts both actions
    // under the one if.
    if (temperature_ > 72 && !hot_) Send(2, "HOT"), hot_ = true;
    if (temperature_ < 70 && hot_) Send(2, "NORMAL"), hot_ = false;
  }

  // Replies under the address the frame carried, whatever it was. Texts must match exactly, and an
  // unknown one gets "?". Each path ends in Send(), whose flush also pushes out the line printed
  // here.
  void Answer(const TCMD& frame) {
    std::printf("<- %s\n", Cp1251ToUtf8(FrameAssembler::LogLine(frame)).c_str());
    static const std::map<std::string, std::string> answers = {
        {"LAMP ON", "LAMP=ON"}, {"LAMP OFF", "LAMP=OFF"}, {"FAN ON", "FAN=ON"},
        {"FAN OFF", "FAN=OFF"}, {"ARM", "ARMED"},         {"DISARM", "DISARMED"}};
    if (frame.Text == "STATUS") return Send(frame.Address, "T=" + std::to_string(temperature_));
    const auto answer = answers.find(frame.Text);
    Send(frame.Address, answer != answers.end() ? answer->second : "?");
  }

  void Send(int address, const std::string& text) {
    const std::string bytes = BuildFrame('#', static_cast<std::uint8_t>(address), text);
    // The log entry is put together from the same parts as the frame; its third byte is read back
    // from the built bytes, as nothing here computes it.
    std::printf(
        "-> %s\n",
        Cp1251ToUtf8(FrameAssembler::LogLine({'#', static_cast<std::uint16_t>(address),
                                              static_cast<std::uint8_t>(bytes[2]),
                                              static_cast<std::uint16_t>(text.size()), text}))
            .c_str());
    // Output to a pipe is held in a buffer, so without this a program reading it would see the
    // traffic late.
    std::fflush(stdout);
    std::string_view rest = bytes;
    // A write may take only part of the frame, so the rest is offered again.
    while (!rest.empty()) {
      const ssize_t written = ::write(fd_, rest.data(), rest.size());
      if (written <= 0) return;  // no one listening: the frame is lost, as on a real line
      rest.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  int fd_;
  FrameAssembler assembler_;
  std::vector<Event> events_;
  // One-time events, erased once due; those in events_ stay for the whole run.
  std::vector<Event> pending_;
  int temperature_ = 64;
  bool rising_ = true;
  bool hot_ = false;
};

int Usage() {
  std::fprintf(stderr,
               "usage: kvortel-sim (--pty | --device PATH [--baud RATE]) [--answer-only]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool pty = false;
  bool ownEvents = true;
  std::string device;
  int baud = 115200;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--pty") {
      pty = true;
    } else if (argument == "--answer-only") {
      ownEvents = false;
    } else if (argument == "--device" && i + 1 < argc) {
      device = argv[++i];
    } else if (argument == "--baud" && i + 1 < argc) {
      baud = std::atoi(argv[++i]);
    } else {
      return Usage();
    }
  }
  // True when both or neither are given: exactly one of --pty and --device must be chosen. An
  // option missing its value has already ended in Usage() above.
  if (pty == !device.empty()) return Usage();

  std::signal(SIGTERM, [](int) { stopRequested = 1; });
  std::signal(SIGINT, [](int) { stopRequested = 1; });
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // ends with the program that started it

  int fd = -1;
  int slave = -1;  // kept open, so that the line does not hang up between openings
  if (pty) {
    char name[256] = {};
    if (::openpty(&fd, &slave, name, nullptr, nullptr) != 0) {
      std::perror("kvortel-sim: openpty");
      return 1;
    }
    MakeRaw(slave, baud);
    std::printf("PTY %s\n", name);
    // The starting program may be waiting for this line to learn which device to open.
    std::fflush(stdout);
  } else {
    // O_NOCTTY keeps the line from becoming the controlling terminal, where a hangup could end the
    // process.
    fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      std::fprintf(stderr, "kvortel-sim: %s: %s\n", device.c_str(), std::strerror(errno));
      return 1;
    }
    MakeRaw(fd, baud);
  }
  // Returns only after a stop signal, so the descriptors below are closed when nothing uses them
  // any more.
  Simulator(fd, ownEvents).Run();
  if (slave >= 0) ::close(slave);
  ::close(fd);
  return 0;
}
