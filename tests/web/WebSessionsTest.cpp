#include "web/WebSessions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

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

// Five failures of a name from an address are free; then each waits twice as long as the one
// before, up to 15 minutes, and the password is not checked meanwhile. Another name from the same
// address is not slowed by it (a household behind one router), and the right password is taken
// once the name's own wait is over. From all addresses together a name has 20 free failures, so
// that addresses taking turns cannot guess on.
TEST_F(WebSessionsTest, FailedSignInsSlowTheNameFromTheAddressAndFromAll) {
  const struct {
    std::chrono::milliseconds at;  // since the start
    const char* address;
    const char* user;
    const char* password;
    Outcome outcome;
    std::chrono::milliseconds retryAt;  // since the start
  } steps[] = {
      {0ms, "10.0.0.1", "anna", "guess1", Outcome::kRefused, 0ms},
      {0ms, "10.0.0.1", "anna", "guess2", Outcome::kRefused, 0ms},
      {0ms, "10.0.0.1", "anna", "guess3", Outcome::kRefused, 0ms},
      {0ms, "10.0.0.1", "anna", "guess4", Outcome::kRefused, 0ms},
      {0ms, "10.0.0.1", "anna", "guess5", Outcome::kRefused, 1000ms},
      {999ms, "10.0.0.1", "anna", "secret", Outcome::kWait, 1000ms},
      {999ms, "10.0.0.1", "bob", "guess", Outcome::kRefused, 999ms},
      {999ms, "10.0.0.2", "anna", "guess", Outcome::kRefused, 999ms},
      {1000ms, "10.0.0.1", "anna", "guess6", Outcome::kRefused, 3000ms},
      {2000ms, "10.0.0.1", "anna", "guess", Outcome::kWait, 3000ms},
      {3000ms, "10.0.0.1", "anna", "secret", Outcome::kSignedIn, 0ms},
      {3000ms, "10.0.0.1", "anna", "guess", Outcome::kRefused, 3000ms},
  };
  int expectedChecks = 0;
  for (const auto& step : steps) {
    const auto login = sessions.SignIn(step.address, step.user, step.password, start + step.at);
    SCOPED_TRACE(std::to_string(step.at.count()) + " ms " + step.address + " " + step.password);
    EXPECT_EQ(login.outcome, step.outcome);
    if (step.outcome != Outcome::kWait) ++expectedChecks;
    EXPECT_EQ(checks, expectedChecks);
    if (step.outcome != Outcome::kSignedIn) {
      EXPECT_EQ(login.retryAt, start + step.retryAt);
    }
  }
  // Addresses taking turns on one name: the 20th failure makes every address wait.
  for (int i = 1; i <= WebSessions::kFreeNameFailures; ++i) {
    const auto login = sessions.SignIn("10.1.0." + std::to_string(i), "carl", "guess", start);
    ASSERT_EQ(login.outcome, Outcome::kRefused) << i;
    EXPECT_EQ(login.retryAt > start, i == WebSessions::kFreeNameFailures) << i;
  }
  EXPECT_EQ(sessions.SignIn("10.1.1.1", "carl", "guess", start).outcome, Outcome::kWait);
  EXPECT_EQ(sessions.SignIn("10.1.1.1", "anna", "secret", start + 3000ms).outcome,
            Outcome::kSignedIn);
}

// A user's sessions are bounded by their own: the 33rd sign-in of one user ends that user's least
// recently used session and nobody else's.
TEST_F(WebSessionsTest, OneUsersSignInsNeverEndAnothersSession) {
  WebSessions two{[](std::string_view user, std::string_view) {
    return user == "anna" ? std::optional(WebRole::kOperator) : std::optional(WebRole::kViewer);
  }};
  const std::string operatorToken = two.SignIn("10.0.0.1", "anna", "x", start).token;
  std::vector<std::string> viewer;
  for (int i = 0; i < 300; ++i) {
    viewer.push_back(two.SignIn("10.0.0.9", "bob", "x", start + std::chrono::seconds(i)).token);
    ASSERT_NE(two.Find(operatorToken, start + std::chrono::seconds(i)), nullptr) << i;
  }
  EXPECT_EQ(two.SessionCount(), WebSessions::kMaxSessionsPerUser + 1);
  const auto later = start + std::chrono::seconds(300);
  EXPECT_EQ(two.Find(viewer[300 - WebSessions::kMaxSessionsPerUser - 1], later), nullptr);
  EXPECT_NE(two.Find(viewer[300 - WebSessions::kMaxSessionsPerUser], later), nullptr);
  EXPECT_EQ(two.EndSessionsOf("bob"), WebSessions::kMaxSessionsPerUser);
  EXPECT_NE(two.Find(operatorToken, later), nullptr);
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
