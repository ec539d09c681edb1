#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "web/WebSessions.h"
#include "web/WebUsers.h"

namespace kvortel {

class WebWorker;

// The sessions kept across a restart, so that the pages of an update or a power cut reconnect by
// themselves instead of showing the sign-in form: a file beside the users file (mode 0600, each
// write one replacement) that holds, per session, the hash of its token (a stolen file signs
// nobody in), its user with a fingerprint of their password hash and their role, its form token
// and its last use. A session whose user is gone or has another password or role, or that has
// been idle for the idle limit, is not taken back. Written on a thread of its own.
class WebSessionStore {
 public:
  using WallClock = std::chrono::system_clock;

  explicit WebSessionStore(std::string fileName);
  ~WebSessionStore();
  WebSessionStore(const WebSessionStore&) = delete;
  WebSessionStore& operator=(const WebSessionStore&) = delete;

  // The file's sessions that still hold for `users`, into `sessions`. A missing or unreadable
  // file gives none; returns why it could not be read, empty when it could (or was missing).
  std::string Load(WebSessions& sessions, const WebUsers& users) const;
  // Writes what `sessions` hold now, soon, in the background; the latest state wins.
  void Save(const WebSessions& sessions, const WebUsers& users);

  // The text of the file, and the sessions it gives back (for the two above and their tests).
  static std::string Text(const WebSessions& sessions, const WebUsers& users,
                          WallClock::time_point wallNow, WebSessions::Clock::time_point now);
  static void Read(const std::string& text, WebSessions& sessions, const WebUsers& users,
                   WallClock::time_point wallNow, WebSessions::Clock::time_point now);

 private:
  void Write();

  const std::string fileName_;
  std::mutex mutex_;
  std::string latest_;  // the text the next write writes
  std::unique_ptr<WebWorker> writer_;
};

}  // namespace kvortel
