/*
 * Opens a pseudo-terminal, makes it raw through the slave end, then keeps only the master, over
 * which Write() and Read() exchange bytes with whoever opens the slave by name.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kvortel::testing {

// A pseudo-terminal pair standing for a serial line: the program opens SlaveName(), the test
// talks on the master side.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master_, &slave, name, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    // Without raw mode the terminal would echo input, translate line ends and hold bytes until a
    // newline.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    ::close(slave);
    slaveName_ = name;
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  ~PseudoTerminal() { CloseMaster(); }

  const std::string& SlaveName() const { return slaveName_; }
  int MasterFd() const { return master_; }

  void Write(std::string_view bytes) const {
    while (!bytes.empty()) {
      const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n <= 0) throw std::runtime_error("write to master failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Reads until `count` bytes have come or the time is up.
  std::string Read(std::size_t count, std::chrono::milliseconds timeout) const {
    std::string bytes;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (bytes.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      // Short polls let the deadline be checked; a hang-up without data is not an end, so the
      // program may open the slave later.
      if (::poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) continue;
      // Takes whatever is pending, so the result can exceed `count`: asking for 3 with 10 waiting
      // returns 10.
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  // The -1 makes a second call, such as the destructor's, do nothing.
  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string slaveName_;
};

}  // namespace kvortel::testing
