#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/WebUsers.h"

namespace kvortel {

struct WebSession {
  std::string user;
  WebRole role = WebRole::kViewer;
  std::string csrf;  // sent back with every form, so another site's page cannot post for us
  std::chrono::steady_clock::time_point lastUse;
};

// The signed-in sessions and the slowing of failed sign-ins, without any network or clock of its
// own: each call is given the time, so tests move it as they like. Tokens are 256 random bits
// from the system (libsodium), base64url; the sessions are kept by a hash of their token, so
// looking one up takes no time that depends on how much of a guess was right.
class WebSessions {
 public:
  using Clock = std::chrono::steady_clock;
  // The user's role when the password is theirs (WebUsers::Verify in the program).
  using Verifier = std::function<std::optional<WebRole>(std::string_view, std::string_view)>;

  static constexpr auto kIdleLimit = std::chrono::hours(12);
  // Failed sign-ins are slowed per name: from one address after kFreeFailures, from all addresses
  // together after kFreeNameFailures, so that neither one address nor many taking turns can guess
  // on, while a wrong password from one address (a household behind one router, a proxy) does not
  // shut out another name from it, and its own name only until its wait is over.
  static constexpr int kFreeFailures = 5;
  static constexpr int kFreeNameFailures = 20;
  static constexpr auto kFirstWait = std::chrono::seconds(1);
  static constexpr auto kLongestWait = std::chrono::minutes(15);
  static constexpr auto kFailureMemory = std::chrono::hours(1);  // after the wait has passed
  // Sessions per user: a new one beyond it ends that user's least recently used, never another's.
  static constexpr std::size_t kMaxSessionsPerUser = 32;
  static constexpr std::size_t kMaxAddresses = 4096;  // failure records of each kind

  explicit WebSessions(Verifier verifier) : verifier_(std::move(verifier)) {}

  struct Login {
    enum class Outcome { kSignedIn, kRefused, kWait } outcome = Outcome::kRefused;
    std::string token;                    // kSignedIn: the session cookie's value
    const WebSession* session = nullptr;  // kSignedIn
    Clock::time_point retryAt;  // kRefused, kWait: the next attempt from this address is heard
  };

  // A sign-in from `address`, checked at once. While the name waits (from that address or from
  // all), the password is not even checked.
  Login SignIn(const std::string& address, std::string_view user, std::string_view password,
               Clock::time_point now);
  // The same in two steps, for a check made elsewhere (a worker thread): whether the attempt is
  // heard now (nothing) or when it may come again; then, with the check's result, its outcome.
  std::optional<Clock::time_point> Admit(const std::string& address, std::string_view user,
                                         Clock::time_point now);
  Login Complete(const std::string& address, std::string_view user, std::optional<WebRole> role,
                 Clock::time_point now);

  // The session of the token, its idle time restarted; nothing for an unknown or idle one.
  const WebSession* Find(std::string_view token, Clock::time_point now);
  // The same without counting as a use.
  const WebSession* Peek(std::string_view token, Clock::time_point now) const;
  // Whether a form's token is the session's (compared in constant time).
  static bool CsrfMatches(const WebSession& session, std::string_view csrf);
  void SignOut(std::string_view token);
  // Ends every session of `user`; returns how many there were.
  std::size_t EndSessionsOf(std::string_view user);
  // Forgets idle sessions and addresses whose failures are past; for a periodic timer.
  void Expire(Clock::time_point now);

  std::size_t SessionCount() const { return sessions_.size(); }

  // The sessions as kept across a restart: each by the hash of its token (never the token).
  struct Kept {
    std::string key;  // Key(token), 32 bytes
    WebSession session;
  };
  std::vector<Kept> Keep() const;
  // A kept session back; one whose key is not a hash's size is ignored.
  void Restore(Kept kept);

 private:
  struct Failures {
    int count = 0;
    Clock::time_point retryAt;  // the time the next attempt is heard
  };
  using FailureMap = std::map<std::string, Failures, std::less<>>;
  static std::string Key(std::string_view token);
  static std::string PairKey(std::string_view address, std::string_view user);
  static void Failed(Failures& failures, int free, Clock::time_point now);
  static Failures& Record(FailureMap& map, const std::string& key, Clock::time_point now);
  static void Forget(FailureMap& map, Clock::time_point now);
  static Failures* Current(FailureMap& map, const std::string& key, Clock::time_point now);
  void MakeRoomFor(std::string_view user);

  Verifier verifier_;
  std::map<std::string, WebSession, std::less<>> sessions_;  // by Key(token)
  FailureMap failures_;                                      // by PairKey(address, user)
  FailureMap nameFailures_;                                  // by user name, whatever the address
};

}  // namespace kvortel
