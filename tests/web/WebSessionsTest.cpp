#include "web/WebSessions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using Outcome = WebSessions::Login::Outcome;

class WebSessionsTest : public ::testing::Test {
 protected:
  // anna/secret is the one user; every check is counted.
  WebSessions sessions{[this](std::string_view user, std::string_view password) {
    ++checks;
    return user == "anna" && password == "secret" ? std::optional(WebRole::kOperator)
                                                  : std::nullopt;
  }};
  int checks = 0;
  const WebSessions::Clock::time_point start{std::chrono::hours(1000)};
};

TEST_F(WebSessionsTest, SignInGivesUnguessableTokens) {
  std::set<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    const auto login = sessions.SignIn("10.0.0.1", "anna", "secret", start);
    ASSERT_EQ(login.outcome, Outcome::kSignedIn);
    for (const std::string& token : {login.token, login.session->csrf}) {
      // 43 base64url characters: 256 bits, at least the 128 asked for.
      EXPECT_EQ(token.size(), 43u) << token;
      EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                        "0123456789-_"),
                std::string::npos)
          << token;
      EXPECT_TRUE(seen.insert(token).second) << token;
    }
    const WebSession* session = sessions.Find(login.token, start);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->user, "anna");
    EXPECT_EQ(session->role, WebRole::kOperator);
    std::string forged = login.token;
    forged.back() = forged.back() == 'A' ? 'B' : 'A';
    for (const std::string& other : {forged, login.token.substr(0, 42), std::string()}) {
      EXPECT_EQ(sessions.Find(other, start), nullptr) << other;
    }
  }
  EXPECT_EQ(sessions.SessionCount(), 2u);
}

TEST_F(WebSessionsTest, CsrfTokenIsTheSessionsOwn) {
  const auto first = sessions.SignIn("10.0.0.1", "anna", "secret", start);
  const auto second = sessions.SignIn("10.0.0.1", "anna", "secret", start);
  const WebSession& session = *first.session;
  EXPECT_TRUE(WebSessions::CsrfMatches(session, session.csrf));
  for (const std::string& other : {second.session->csrf, session.csrf.substr(0, 42),
                                   session.csrf + "x", std::string(), first.token}) {
    EXPECT_FALSE(WebSessions::CsrfMatches(session, other)) << other;
  }
}

// A session ends 12 hours after its last use, or when signed out.
TEST_F(WebSessionsTest, IdleSessionsAndSignOutEnd) {
  const std::string kept = sessions.SignIn("10.0.0.1", "anna", "secret", start).token;
  const std::string left = sessions.SignIn("10.0.0.1", "anna", "secret", start).token;
  const std::string out = sessions.SignIn("10.0.0.1", "anna", "secret", start).token;
  sessions.SignOut(out);
  EXPECT_EQ(sessions.Find(out, start), nullptr);
  const struct {
    std::chrono::minutes at;
    const std::string* token;
    bool alive;
  } steps[] = {
      {11h + 59min, &kept, true},   // restarts its idle time
      {12h, &left, false},          // unused since the start
      {23h + 58min, &kept, true},   // 11 h 59 min after its last use
      {35h + 58min, &kept, false},  // 12 h after it
      {1h, &kept, false},           // and stays gone
  };
  for (const auto& step : steps) {
    EXPECT_EQ(sessions.Find(*step.token, start + step.at) != nullptr, step.alive)
        << step.at.count() << " min";
  }
  EXPECT_EQ(sessions.SessionCount(), 0u);
}

// Five failures from an address are free; then each waits twice as long as the one before, up
// to 15 minutes, and the password is not checked while the address waits. A sign-in clears the
// address's count; other addresses are not slowed by it.
TEST_F(WebSessionsTest, FailedSignInsSlowDownPerAddress) {
  const struct {
    std::chrono::milliseconds at;  // since the start
    const char* address;
    const char* password;
    Outcome outcome;
    std::chrono::milliseconds retryAt;  // since the start
  } steps[] = {
      {0ms, "10.0.0.1", "guess1", Outcome::kRefused, 0ms},
      {0ms, "10.0.0.1", "guess2", Outcome::kRefused, 0ms},
      {0ms, "10.0.0.1", "guess3", Outcome::kRefused, 0ms},
      {0ms, "10.0.0.1", "guess4", Outcome::kRefused, 0ms},
      {0ms, "10.0.0.1", "guess5", Outcome::kRefused, 1000ms},
      {999ms, "10.0.0.1", "secret", Outcome::kWait, 1000ms},
      {999ms, "10.0.0.2", "guess", Outcome::kRefused, 999ms},
      {1000ms, "10.0.0.1", "guess6", Outcome::kRefused, 3000ms},
      {2000ms, "10.0.0.1", "guess", Outcome::kWait, 3000ms},
      {3000ms, "10.0.0.1", "guess7", Outcome::kRefused, 7000ms},
      {7000ms, "10.0.0.1", "secret", Outcome::kSignedIn, 0ms},
      {7000ms, "10.0.0.1", "guess", Outcome::kRefused, 7000ms},
  };
  int expectedChecks = 0;
  for (const auto& step : steps) {
    const auto login = sessions.SignIn(step.address, "anna", step.password, start + step.at);
    SCOPED_TRACE(std::to_string(step.at.count()) + " ms " + step.password);
    EXPECT_EQ(login.outcome, step.outcome);
    if (step.outcome != Outcome::kWait) ++expectedChecks;
    EXPECT_EQ(checks, expectedChecks);
    if (step.outcome != Outcome::kSignedIn) {
      EXPECT_EQ(login.retryAt, start + step.retryAt);
    }
  }
}

// The wait stops growing at 15 minutes; an hour without failures past the wait forgets them.
TEST_F(WebSessionsTest, TheWaitIsBoundedAndForgotten) {
  auto now = start;
  WebSessions::Clock::duration wait{};
  for (int failure = 1; failure <= 30; ++failure) {
    const auto login = sessions.SignIn("10.0.0.1", "anna", "guess", now);
    ASSERT_EQ(login.outcome, Outcome::kRefused) << failure;
    wait = login.retryAt - now;
    now = login.retryAt;
  }
  EXPECT_EQ(wait, 15min);
  // Within the hour the count stands; after it, five failures are free again.
  auto login = sessions.SignIn("10.0.0.1", "anna", "guess", now + 59min);
  EXPECT_EQ(login.retryAt - (now + 59min), 15min);
  now = login.retryAt + 1h;
  for (int failure = 1; failure <= 4; ++failure) {
    login = sessions.SignIn("10.0.0.1", "anna", "guess", now);
    EXPECT_EQ(login.retryAt, now) << failure;
  }
}

}  // namespace
}  // namespace kvortel
