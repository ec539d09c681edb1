/*
 * Carries sessions across a restart in a text file: a header, then one line per session. Save()
 * renders the sessions on the caller's thread, leaves the text in latest_ and posts a write to the
 * worker; mutex_ guards latest_, which both threads use. Load() hands the file to Read(), which
 * checks each line against the current users and puts back the sessions that still fit.
 */
#include "web/WebSessionStore.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "core/Error.h"
#include "core/FileIo.h"
#include "web/WebWorker.h"

namespace kvortel {
namespace {

constexpr std::string_view kHeader = "kvortel-sessions 1";

std::string Hex(std::string_view bytes) {
  // Two digits a byte plus the terminating zero that sodium writes, dropped below: 16 bytes take
  // 33 characters and leave 32.
  std::string text(bytes.size() * 2 + 1, '\0');
  ::sodium_bin2hex(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
  text.pop_back();
  return text;
}

std::string Unhex(std::string_view text) {
  std::string bytes(text.size() / 2, '\0');
  std::size_t length = 0;
  if (::sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                       text.size(), nullptr, &length, nullptr) != 0) {
    return {};
  }
  bytes.resize(length);
  return bytes;
}

// Tells a changed password from the one the session was signed in with, without keeping the hash.
std::string Fingerprint(const WebUser& user) {
  unsigned char hash[16];
  ::crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(user.hash.data()),
                       user.hash.size(), nullptr, 0);
  return Hex({reinterpret_cast<const char*>(hash), sizeof hash});
}

}  // namespace

WebSessionStore::WebSessionStore(std::string fileName)
    : fileName_(std::move(fileName)),
      writer_(std::make_unique<WebWorker>(1, WebWorker::Priority::kNormal)) {}

// The last state is written before the program goes, whatever was still waiting.
WebSessionStore::~WebSessionStore() {
  writer_.reset();
  Write();
}

std::string WebSessionStore::Text(const WebSessions& sessions, const WebUsers& users,
                                  WallClock::time_point wallNow,
                                  WebSessions::Clock::time_point now) {
  std::string text(kHeader);
  text += '\n';
  for (const WebSessions::Kept& kept : sessions.Keep()) {
    const WebUser* user = users.Find(kept.session.user);
    if (user == nullptr) continue;
    // Steady clock times mean nothing after a restart, so the idle time is taken off the wall
    // clock: last used 5 s ago at wall time 1000000 ms is written as 995000.
    const auto lastUse = std::chrono::duration_cast<std::chrono::milliseconds>(
        (wallNow - (now - kept.session.lastUse)).time_since_epoch());
    text += Hex(kept.key) + ' ' + user->name + ' ' + WebRoleName(user->role) + ' ' +
            Fingerprint(*user) + ' ' + kept.session.csrf + ' ' + std::to_string(lastUse.count()) +
            '\n';
  }
  return text;
}

void WebSessionStore::Read(const std::string& text, WebSessions& sessions, const WebUsers& users,
                           WallClock::time_point wallNow, WebSessions::Clock::time_point now) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != kHeader) return;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string key, name, role, fingerprint, csrf;
    long long lastUseMs = 0;
    // A line with a missing or unreadable field is skipped alone; the rest are still read.
    if (!(fields >> key >> name >> role >> fingerprint >> csrf >> lastUseMs)) continue;
    const WebUser* user = users.Find(name);
    // The user must still exist with the same role and password hash, or the session is dropped.
    if (user == nullptr || role != WebRoleName(user->role) || fingerprint != Fingerprint(*user)) {
      continue;
    }
    const WallClock::time_point lastUse{std::chrono::milliseconds(lastUseMs)};
    // A last use in the future (a clock stepped back) counts as now.
    const auto idle = std::max(WallClock::duration::zero(), wallNow - lastUse);
    if (idle >= WebSessions::kIdleLimit) continue;
    // The idle time is turned back into a steady clock time: 995000 read at 1060000 gives 65 s
    // before now, so time spent stopped counts as idle.
    WebSession session{user->name, user->role, csrf,
                       now - std::chrono::duration_cast<WebSessions::Clock::duration>(idle)};
    sessions.Restore({Unhex(key), std::move(session)});
  }
}

std::string WebSessionStore::Load(WebSessions& sessions, const WebUsers& users) const {
  // No file is no error: nothing is restored and the answer is empty, as after success.
  if (::access(fileName_.c_str(), F_OK) != 0) return {};
  try {
    Read(ReadFileBytes(fileName_), sessions, users, WallClock::now(), WebSessions::Clock::now());
  } catch (const Error& error) {
    return "Web sessions file '" + fileName_ + "': " + error.what();
  }
  return {};
}

void WebSessionStore::Save(const WebSessions& sessions, const WebUsers& users) {
  {
    const std::lock_guard lock(mutex_);
    latest_ = Text(sessions, users, WallClock::now(), WebSessions::Clock::now());
  }
  // When a write waits already, it writes this state too.
  writer_->Post([this] { Write(); });
}

void WebSessionStore::Write() {
  std::string text;
  {
    // Copied under the lock, so that Save() never waits for the disk.
    const std::lock_guard lock(mutex_);
    text = latest_;
  }
  try {
    ReplaceFileBytes(fileName_, text, 0600);
  } catch (const Error& error) {
    // A failure is only reported; the next Save() posts the whole state again.
    std::fprintf(stderr, "kvortel: Web sessions file '%s': %s\n", fileName_.c_str(), error.what());
  }
}

}  // namespace kvortel
