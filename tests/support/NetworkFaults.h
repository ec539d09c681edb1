#pragma once

#include <cstddef>
#include <functional>

namespace kvortel::testing {

// Faults put between the code under test and the network through the C library's own calls,
// where the kernel cannot be made to fail on cue: link NetworkFaults.cpp into the test program.

// Names in the domain `stalled.test` are looked up by a name server that does not answer while
// this lives (the lookup then fails).
class StalledNameServer {
 public:
  static constexpr const char* kDomain = ".stalled.test";

  StalledNameServer();
  StalledNameServer(const StalledNameServer&) = delete;
  StalledNameServer& operator=(const StalledNameServer&) = delete;
  ~StalledNameServer();

  // Whether a lookup came in, and whether one has been answered yet.
  bool Asked() const;
  bool Answered() const;
};

// Names in the domain `ipv6-first.test` resolve to ::1 first, then to 127.0.0.1, as "localhost"
// does on a standard Debian: a server that listens on IPv4 loopback only answers at the second.
inline constexpr const char* kIpv6FirstDomain = ".ipv6-first.test";

// While this lives, each send() takes as many of the bytes offered as `accept` returns (at most
// all of them); none is a full buffer (EAGAIN).
class SendFilter {
 public:
  using Accept = std::function<std::size_t(std::size_t offered)>;

  explicit SendFilter(Accept accept);
  SendFilter(const SendFilter&) = delete;
  SendFilter& operator=(const SendFilter&) = delete;
  ~SendFilter();
};

}  // namespace kvortel::testing
