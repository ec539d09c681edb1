/*
 * Bounded output on a raw descriptor. Bytes go out through the caller's write function, and poll()
 * sleeps while there is no room. A second wait watches the output queue run empty. Both are
 * limited by a deadline, and write failures leave as an Error.
 */
#include "link/DescriptorWrite.h"

#include <poll.h>
#include <sys/ioctl.h>

#include <QDeadlineTimer>
#include <cerrno>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "link/PortMessages.h"

namespace kvortel {

// 10 bytes give 1000 + 100 * 10 = 2000 ms.
int WriteTimeoutMs(std::size_t bytes) {
  return 1000 + 100 * static_cast<int>(bytes);
}

void RaisePortMessage(std::string_view utf8Message) {
  throw Error(Cp1251(utf8Message));
}

std::size_t WriteWithin(int fd, std::string_view bytes, int timeoutMs, WriteSome writeSome,
                        short failEvents) {
  const QDeadlineTimer deadline(timeoutMs);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = writeSome(fd, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      RaisePortMessage(port_messages::kWriteError);
    }
    // Checked only after a write that took nothing, so even a zero time-out gets one attempt.
    if (deadline.hasExpired()) break;  // a time-out is no failure
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, static_cast<int>(deadline.remainingTime())) < 0 && errno != EINTR) {
      RaisePortMessage(port_messages::kWriteError);
    }
    // After a time-out or a signal revents is still 0, and the loop simply tries the write again.
    if ((ready.revents & failEvents) != 0) RaisePortMessage(port_messages::kWriteError);
  }
  return written;
}

bool WaitForEmptyOutput(int fd, unsigned long queueRequest) {
  int queued = 0;
  if (::ioctl(fd, queueRequest, &queued) != 0) return false;  // cannot tell: do not risk blocking
  const QDeadlineTimer deadline(WriteTimeoutMs(static_cast<std::size_t>(queued)));
  while (queued > 0 && !deadline.hasExpired()) {
    ::poll(nullptr, 0, 1);
    if (::ioctl(fd, queueRequest, &queued) != 0) return false;
  }
  return queued == 0;
}

}  // namespace kvortel
