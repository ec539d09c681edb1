#include "web/WebSessions.h"

#include <sodium.h>

#include <algorithm>

#include "core/Error.h"

namespace kvortel {
namespace {

std::string RandomToken() {
  if (::sodium_init() < 0) throw Error("Web: the random source cannot start");
  unsigned char bytes[32];
  ::randombytes_buf(bytes, sizeof bytes);
  char text[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  ::sodium_bin2base64(text, sizeof text, bytes, sizeof bytes,
                      sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return text;
}

}  // namespace

std::string WebSessions::Key(std::string_view token) {
  unsigned char hash[crypto_generichash_BYTES];
  ::crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(token.data()),
                       token.size(), nullptr, 0);
  return {reinterpret_cast<const char*>(hash), sizeof hash};
}

WebSessions::Login WebSessions::SignIn(const std::string& address, std::string_view user,
                                       std::string_view password, Clock::time_point now) {
  Login login;
  auto known = failures_.find(address);
  if (known != failures_.end()) {
    if (now < known->second.retryAt) {
      login.outcome = Login::Outcome::kWait;
      login.retryAt = known->second.retryAt;
      return login;
    }
    if (now >= known->second.retryAt + kFailureMemory) {
      failures_.erase(known);
      known = failures_.end();
    }
  }
  const std::optional<WebRole> role = verifier_(user, password);
  if (!role) {
    if (known == failures_.end()) {
      MakeRoomForAddress(now);
      known = failures_.emplace(address, Failures{}).first;
    }
    Failed(known->second, now);
    login.outcome = Login::Outcome::kRefused;
    login.retryAt = known->second.retryAt;
    return login;
  }
  if (known != failures_.end()) failures_.erase(known);
  if (sessions_.size() >= kMaxSessions) {
    const auto oldest = std::min_element(
        sessions_.begin(), sessions_.end(),
        [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    sessions_.erase(oldest);
  }
  login.outcome = Login::Outcome::kSignedIn;
  login.token = RandomToken();
  WebSession& session = sessions_[Key(login.token)];
  session = {std::string(user), *role, RandomToken(), now};
  login.session = &session;
  return login;
}

void WebSessions::Failed(Failures& failures, Clock::time_point now) {
  ++failures.count;
  failures.retryAt = now;
  if (failures.count < kFreeFailures) return;
  Clock::duration wait = kFirstWait;
  for (int more = failures.count - kFreeFailures; more > 0 && wait < kLongestWait; --more) {
    wait *= 2;
  }
  failures.retryAt = now + std::min<Clock::duration>(wait, kLongestWait);
}

void WebSessions::MakeRoomForAddress(Clock::time_point now) {
  if (failures_.size() < kMaxAddresses) return;
  Expire(now);
  if (failures_.size() < kMaxAddresses) return;
  // The address whose wait ends first loses least by being forgotten.
  failures_.erase(std::min_element(
      failures_.begin(), failures_.end(),
      [](const auto& a, const auto& b) { return a.second.retryAt < b.second.retryAt; }));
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

const WebSession* WebSessions::Peek(std::string_view token, Clock::time_point now) const {
  const auto found = sessions_.find(Key(token));
  if (found == sessions_.end() || now - found->second.lastUse >= kIdleLimit) return nullptr;
  return &found->second;
}

bool WebSessions::CsrfMatches(const WebSession& session, std::string_view csrf) {
  return csrf.size() == session.csrf.size() &&
         ::sodium_memcmp(csrf.data(), session.csrf.data(), csrf.size()) == 0;
}

void WebSessions::SignOut(std::string_view token) {
  sessions_.erase(Key(token));
}

void WebSessions::Expire(Clock::time_point now) {
  std::erase_if(sessions_,
                [now](const auto& entry) { return now - entry.second.lastUse >= kIdleLimit; });
  std::erase_if(failures_,
                [now](const auto& entry) { return now >= entry.second.retryAt + kFailureMemory; });
}

}  // namespace kvortel
