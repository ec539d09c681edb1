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
  return reinterpret_cast<Function*>(::dlsym(RTLD_NEXT, name));
}

bool InStalledDomain(const char* name) {
  const std::string_view host = name != nullptr ? name : "";
  const std::string_view domain = StalledNameServer::kDomain;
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

using kvortel::testing::InStalledDomain;

extern "C" int getaddrinfo(const char* name, const char* service, const addrinfo* hints,
                           addrinfo** result) {
  namespace t = kvortel::testing;
  if (InStalledDomain(name)) {
    std::unique_lock lock(t::lookupMutex);
    if (t::stalled) {
      t::asked = true;
      // Bounded, so that a test that forgets the name server cannot hang the run.
      t::lookupReleased.wait_for(lock, std::chrono::seconds(60), [] { return !t::stalled; });
      t::answered = true;
      return EAI_AGAIN;
    }
  }
  static const auto next = t::Next<decltype(getaddrinfo)>("getaddrinfo");
  return next(name, service, hints, result);
}

extern "C" ssize_t send(int fd, const void* data, size_t count, int flags) {
  namespace t = kvortel::testing;
  static const auto next = t::Next<decltype(send)>("send");
  if (t::sendFilter == nullptr) return next(fd, data, count, flags);
  const std::size_t accepted = std::min(count, (*t::sendFilter)(count));
  if (accepted == 0) {
    errno = EAGAIN;
    return -1;
  }
  return next(fd, data, accepted, flags);
}
