#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace kvortel {

// The write time-out of a port: 100 ms per byte plus 1000 ms.
int WriteTimeoutMs(std::size_t bytes);

// Raises the port message (UTF-8) as the operator's error (CP1251).
[[noreturn]] void RaisePortMessage(std::string_view utf8Message);

// One non-blocking write of part of the bytes, as ::write or ::send would do it.
using WriteSome = ssize_t (*)(int fd, const char* bytes, std::size_t count);

// Writes the bytes straight to a non-blocking descriptor, waiting for room with poll() up to
// `timeoutMs`; a time-out is no failure. Raises the write error when the descriptor fails or
// poll() reports one of `failEvents`. Returns the number written.
//
// Straight, because Qt's own waits for a write also read and hand what came in to the receiver,
// whose scripts would then write into the middle of this frame.
std::size_t WriteWithin(int fd, std::string_view bytes, int timeoutMs, WriteSome writeSome,
                        short failEvents);

// Waits, polling each millisecond within the write time-out, until the descriptor's output
// queue (`queueRequest`: TIOCOUTQ, SIOCOUTQ) is empty. False when it is not, or cannot be told.
bool WaitForEmptyOutput(int fd, unsigned long queueRequest);

}  // namespace kvortel
