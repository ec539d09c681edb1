/*
 * Keeps the signed-in sessions and two sets of failure records in maps, judging everything by the
 * time the caller passes in. SignIn runs Admit, the verifier and Complete in turn; a caller that
 * checks the password elsewhere must keep that order itself. Complete either adds the failure to
 * both failure maps or stores a session under the hash of a fresh token, and Find and Peek later
 * reach it by hashing the token they are given. The class takes no lock, so its callers must not
 * let calls overlap.
 */
#include "web/WebSessions.h"

#include <sodium.h>

#include <algorithm>

#include "core/Error.h"

namespace kvortel {
namespace {

// 32 random bytes become 43 base64 characters without padding; the buffer length also counts the
// terminating null that the return relies on.
std::string RandomToken() {
  // A repeated sodium_init returns 1, so only a negative result is a failure.
  if (::sodium_init() < 0) throw Error("Web: the random source cannot start");
  unsigned char bytes[32];
  ::randombytes_buf(bytes, sizeof bytes);
  char text[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  ::sodium_bin2base64(text, sizeof text, bytes, sizeof bytes,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return text;
}

}  // namespace

// The hash is raw bytes and may contain zeros, so the string is built with an explicit size.
// Restore checks for this same size.
std::string WebSessions::Key(std::string_view token) {
  unsigned char hash[crypto_generichash_BYTES];
  ::crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
  return {reinterpret_cast<const char*>(hash), sizeof hash};
}

std::string WebSessions::PairKey(std::string_view address, std::string_view user) {
  std::string key(address);
  key += '\n';  // in neither an address nor a name that reaches this far
  key += user;
  return key;
}

WebSessions::Login WebSessions::SignIn(const std::string& address, std::string_view user,
                                       std::string_view password, Clock::time_point now) {
  if (const auto retryAt = Admit(address, user, now)) {
    Login login;
    login.outcome = Login::Outcome::kWait;
    login.retryAt = *retryAt;
    return login;
  }
  return Complete(address, user, verifier_(user, password), now);
}

std::optional<WebSessions::Clock::time_point> WebSessions::Admit(const std::string& address,
                                                                 std::string_view user,
                                                                 Clock::time_point now) {
  // Only the two records asked about are looked at: a flood from many addresses must not make
  // each attempt sweep thousands (the periodic Expire and a full map do that).
  Clock::time_point retryAt = now;
  // A record still within its free failures has a retryAt no later than its last failure, so it
  // holds nothing back. An attempt made exactly at retryAt is heard.
  if (const Failures* pair = Current(failures_, PairKey(address, user), now)) {
    retryAt = std::max(retryAt, pair->retryAt);
  }
  if (const Failures* name = Current(nameFailures_, std::string(user), now)) {
    retryAt = std::max(retryAt, name->retryAt);
  }
  if (retryAt > now) return retryAt;
  return std::nullopt;
}

WebSessions::Login WebSessions::Complete(const std::string& address, std::string_view user,
                                         std::optional<WebRole> role, Clock::time_point now) {
  Login login;
  const std::string pairKey = PairKey(address, user);
  if (!role) {
    Failures& pair = Record(failures_, pairKey, now);
    Failed(pair, kFreeFailures, now);
    // `pair` stays valid here, because this call touches only the other map.
    Failures& name = Record(nameFailures_, std::string(user), now);
    Failed(name, kFreeNameFailures, now);
    login.outcome = Login::Outcome::kRefused;
    login.retryAt = std::max(pair.retryAt, name.retryAt);
    return login;
  }
  // Only this address's record is cleared. The name's count stays, so one good sign-in does not
  // wipe out the failures from other addresses.
  failures_.erase(pairKey);
  // Done before the insertion, so that the new session can be neither counted nor chosen for
  // removal.
  MakeRoomFor(user);
  login.outcome = Login::Outcome::kSignedIn;
  login.token = RandomToken();
  WebSession& session = sessions_[Key(login.token)];
  session = {std::string(user), *role, RandomToken(), now};
  // Points into the map's node: other insertions do not move it, but it dangles once this session
  // is erased.
  login.session = &session;
  return login;
}

// A user's sessions are bounded: their least recently used one makes room, never another user's.
void WebSessions::MakeRoomFor(std::string_view user) {
  std::size_t count = 0;
  auto oldest = sessions_.end();
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if (it->second.user != user) continue;
    ++count;
    if (oldest == sessions_.end() || it->second.lastUse < oldest->second.lastUse) oldest = it;
  }
  // At 32 sessions one goes, and the caller's insertion brings the count back to 32. The limit is
  // above zero, so reaching it means `oldest` was set.
  if (count >= kMaxSessionsPerUser) sessions_.erase(oldest);
}

// With 5 free failures, the first four bring no wait, the fifth 1 s, the sixth 2 s, the seventh 4
// s, the fourteenth 512 s; the fifteenth would bring 1024 s and is cut to 900 s. The loop stops
// once the limit is passed, so a large count cannot overflow the duration.
void WebSessions::Failed(Failures& failures, int free, Clock::time_point now) {
  ++failures.count;
  // Set even when no wait follows, since the hour of memory is counted from retryAt.
  failures.retryAt = now;
  if (failures.count < free) return;
  Clock::duration wait = kFirstWait;
  for (int more = failures.count - free; more > 0 && wait < kLongestWait; --more) {
    wait *= 2;
  }
  failures.retryAt = now + std::min<Clock::duration>(wait, kLongestWait);
}

// The failures recorded for `key`, unless their memory has passed (then they are forgotten).
WebSessions::Failures* WebSessions::Current(FailureMap& map, const std::string& key,
                                            Clock::time_point now) {
  const auto found = map.find(key);
  if (found == map.end()) return nullptr;
  if (now >= found->second.retryAt + kFailureMemory) {
    map.erase(found);
    return nullptr;
  }
  return &found->second;
}

WebSessions::Failures& WebSessions::Record(FailureMap& map, const std::string& key,
                                           Clock::time_point now) {
  if (Failures* found = Current(map, key, now)) return *found;
  // Expired records go first, so a live one is dropped only when the map is full of live ones.
  if (map.size() >= kMaxAddresses) {
    Forget(map, now);
    // The record whose wait ends first loses least by being forgotten.
    if (map.size() >= kMaxAddresses) {
      map.erase(std::min_element(map.begin(), map.end(), [](const auto& a, const auto& b) {
        return a.second.retryAt < b.second.retryAt;
      }));
    }
  }
  // A new record starts with a count of 0; Failed does the counting.
  return map[key];
}

void WebSessions::Forget(FailureMap& map, Clock::time_point now) {
  std::erase_if(map,
                [now](const auto& entry) { return now >= entry.second.retryAt + kFailureMemory; });
}

const WebSession* WebSessions::Find(std::string_view token, Clock::time_point now) {
  const auto found = sessions_.find(Key(token));
  if (found == sessions_.end()) return nullptr;
  if (now - found->second.lastUse >= kIdleLimit) {
    sessions_.erase(found);
    return nullptr;
  }
  found->second.lastUse = now;
  return &found->second;
}

// Being const, it leaves an idle session in the map for Find or Expire to remove.
const WebSession* WebSessions::Peek(std::string_view token, Clock::time_point now) const {
  const auto found = sessions_.find(Key(token));
  if (found == sessions_.end() || now - found->second.lastUse >= kIdleLimit) return nullptr;
  return &found->second;
}

// The sizes must agree first, because sodium_memcmp reads the same number of bytes from both
// sides.
bool WebSessions::CsrfMatches(const WebSession& session, std::string_view csrf) {
  return csrf.size() == session.csrf.size() &&
         ::sodium_memcmp(csrf.data(), session.csrf.data(), csrf.size()) == 0;
}

void WebSessions::SignOut(std::string_view token) {
  sessions_.erase(Key(token));
}

std::vector<WebSessions::Kept> WebSessions::Keep() const {
  std::vector<Kept> kept;
  kept.reserve(sessions_.size());
  for (const auto& [key, session] : sessions_) kept.push_back({key, session});
  return kept;
}

// The limit per user holds here too. Idle time is not looked at, but Find turns down a session
// restored after its limit.
void WebSessions::Restore(Kept kept) {
  if (kept.key.size() != crypto_generichash_BYTES) return;
  MakeRoomFor(kept.session.user);
  sessions_[kept.key] = std::move(kept.session);
}

// `user` must not be a view of a stored session's own name, which is destroyed with the first
// entry erased.
std::size_t WebSessions::EndSessionsOf(std::string_view user) {
  return std::erase_if(sessions_, [user](const auto& entry) { return entry.second.user == user; });
}

// Find and Current drop a stale entry only when its own key is asked for; this clears those nobody
// asks for again.
void WebSessions::Expire(Clock::time_point now) {
  std::erase_if(sessions_,
                [now](const auto& entry) { return now - entry.second.lastUse >= kIdleLimit; });
  Forget(failures_, now);
  Forget(nameFailures_, now);
}

}  // namespace kvortel
