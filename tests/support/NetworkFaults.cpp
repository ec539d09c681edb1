/*
 * Defines getaddrinfo() and send() in the test program itself, so calls the dynamic linker
 * resolves there land here first and reach the C library through Next(). The fixture objects only
 * set the file-level state these two functions consult: the lookup flags under lookupMutex, the
 * send filter without a lock. With no fixture alive, only names in the IPv6-first domain are
 * treated differently.
 */
#include "support/NetworkFaults.h"

#include <dlfcn.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string_view>

namespace kvortel::testing {
namespace {

// Name lookups run on Qt's own threads.
std::mutex lookupMutex;
std::condition_variable lookupReleased;
bool stalled = false;
bool asked = false;
bool answered = false;

// send() runs on the test's thread only.
SendFilter::Accept* sendFilter = nullptr;

template <typename Function>
Function* Next(const char* name) {
  // RTLD_NEXT finds the definition after this one in search order; a plain call by name would
  // recurse into the replacement.
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

bool InDomain(const char* name, std::string_view domain) {
  const std::string_view host = name != nullptr ? name : "";
  // The strict size test demands a host part: "a.stalled.test" matches, ".stalled.test" alone does
  // not, nor does a null name.
  return host.size() > domain.size() && host.ends_with(domain);
}

}  // namespace

StalledNameServer::StalledNameServer() {
  const std::lock_guard lock(lookupMutex);
  stalled = true;
  asked = false;
  answered = false;
}

StalledNameServer::~StalledNameServer() {
  {
    const std::lock_guard lock(lookupMutex);
    stalled = false;
  }
  lookupReleased.notify_all();
}

bool StalledNameServer::Asked() const {
  const std::lock_guard lock(lookupMutex);
  return asked;
}

bool StalledNameServer::Answered() const {
  const std::lock_guard lock(lookupMutex);
  return answered;
}

SendFilter::SendFilter(Accept accept) {
  sendFilter = new Accept(std::move(accept));
}

SendFilter::~SendFilter() {
  delete sendFilter;
  sendFilter = nullptr;
}

}  // namespace kvortel::testing

using kvortel::testing::InDomain;

extern "C" int getaddrinfo(const char* name, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  namespace t = kvortel::testing;
  static const auto next = t::Next<decltype(getaddrinfo)>("getaddrinfo");
  if (InDomain(name, t::kIpv6FirstDomain)) {
    // Each loopback address the caller's hints allow, IPv6 first, in one list.
    addrinfo* first = nullptr;
    addrinfo** tail = &first;
    for (const char* address : {"::1", "127.0.0.1"}) {
      addrinfo* found = nullptr;
      if (next(address, service, hints, &found) != 0) continue;
      *tail = found;
      while (*tail != nullptr) tail = &(*tail)->ai_next;
    }
    if (first == nullptr) return EAI_NONAME;
    *result = first;
    return 0;
  }
  if (InDomain(name, t::StalledNameServer::kDomain)) {
    std::unique_lock lock(t::lookupMutex);
    if (t::stalled) {
      t::asked = true;
      // Bounded, so that a test that forgets the name server cannot hang the run.
      t::lookupReleased.wait_for(lock, std::chrono::seconds(60), [] { return !t::stalled; });
      t::answered = true;
      return EAI_AGAIN;
    }
  }
  return next(name, service, hints, result);
}

extern "C" ssize_t send(int fd, const void* data, size_t count, int flags) {
  namespace t = kvortel::testing;
  static const auto next = t::Next<decltype(send)>("send");
  if (t::sendFilter == nullptr) return next(fd, data, count, flags);
  // Of 1000 bytes offered, a filter answer of 300 sends 300, and 5000 is cut to 1000.
  const std::size_t accepted = std::min(count, (*t::sendFilter)(count));
  if (accepted == 0) {
    errno = EAGAIN;
    return -1;
  }
  return next(fd, data, accepted, flags);
}
