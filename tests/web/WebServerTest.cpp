#include "web/WebServer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/EventLoopWait.h"
#include "support/TestCertificates.h"

namespace kvortel {
namespace {

using kvortel::testing::SpinUntil;

struct Response {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool closed = false;  // the server hung up within closeWaitMs of answering

  std::string Header(const std::string& name) const {
    const auto found = headers.find(name);
    return found == headers.end() ? std::string("(none)") : found->second;
  }
};

bool Whole(const QByteArray& bytes) {
  const int end = bytes.indexOf("\r\n\r\n");
  if (end < 0) return false;
  const QByteArray head = bytes.left(end).toLower();
  const int length = head.indexOf("\r\ncontent-length:");
  if (length < 0) return true;
  const int lineEnd = head.indexOf("\r\n", length + 2);
  const int size =
      head.mid(length + 17, lineEnd < 0 ? -1 : lineEnd - length - 17).trimmed().toInt();
  return bytes.size() >= end + 4 + size;
}

Response Parse(const QByteArray& bytes) {
  Response response;
  const int end = bytes.indexOf("\r\n\r\n");
  if (end < 0) return response;
  const QList<QByteArray> lines = bytes.left(end).split('\n');
  response.status = lines.front().split(' ').value(1).toInt();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const int colon = lines[i].indexOf(':');
    response.headers.emplace(lines[i].left(colon).trimmed().toLower().toStdString(),
                             lines[i].mid(colon + 1).trimmed().toStdString());
  }
  response.body = bytes.mid(end + 4).toStdString();
  return response;
}

// One request as raw bytes on a connection of its own, read back until the answer is whole; over
// TLS when a CA to trust is given.
Response Exchange(quint16 port, const QByteArray& request, int closeWaitMs = 0,
                  const std::string& ca = {}) {
  QSslSocket socket;
  if (ca.empty()) {
    socket.connectToHost(QHostAddress::LocalHost, port);
  } else {
    QSslConfiguration tls = socket.sslConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(ca)));
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
  }
  socket.write(request);
  QByteArray answer;
  SpinUntil([&] {
    answer += socket.readAll();
    return Whole(answer) || socket.state() == QAbstractSocket::UnconnectedState;
  });
  Response response = Parse(answer);
  response.closed =
      SpinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, closeWaitMs);
  return response;
}

QByteArray Request(quint16 port, const QByteArray& method, const QByteArray& path,
                   const QByteArray& body = {}, const QByteArray& extra = {}) {
  QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:";
  request += QByteArray::number(port) + "\r\n" + extra;
  if (method == "POST") {
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ";
    request += QByteArray::number(body.size()) + "\r\n";
  }
  return request + "\r\n" + body;
}

// anna is an operator, bob a viewer; their hashes are made once, they take a while.
const WebUsers& Users() {
  static const WebUsers users = [] {
    WebUsers made;
    made.Set("anna", WebRole::kOperator, "correct horse");
    made.Set("bob", WebRole::kViewer, "battery staple");
    return made;
  }();
  return users;
}

class WebServerTest : public ::testing::Test {
 protected:
  // A server on a free loopback port.
  WebServer& Serve(const WebUsers& users, bool tls = false,
                   std::chrono::milliseconds deadline = WebServer::kAnswerDeadline) {
    WebSettings settings;
    settings.host = "127.0.0.1";
    settings.loopback = true;
    if (tls) {
      settings.certFile = testing::TestCertificates::Get().server;
      settings.keyFile = testing::TestCertificates::Get().serverKey;
    }
    server = std::make_unique<WebServer>(settings, users,
                                         [this](const std::string& line) { log.push_back(line); });
    server->SetAnswerDeadline(deadline);
    EXPECT_TRUE(server->Start()) << (log.empty() ? "" : log.back());
    port = server->Port();
    return *server;
  }

  Response Get(const QByteArray& path, const QByteArray& extra = {}) {
    return Exchange(port, Request(port, "GET", path, {}, extra));
  }
  Response Post(const QByteArray& path, const QByteArray& body, const QByteArray& extra = {}) {
    return Exchange(port, Request(port, "POST", path, body, extra));
  }

  std::string LogText() const {
    std::string text;
    for (const std::string& line : log) text += line + '\n';
    return text;
  }

  std::vector<std::string> log;
  std::unique_ptr<WebServer> server;
  quint16 port = 0;
};

TEST_F(WebServerTest, LogsItsAddress) {
  Serve(Users());
  ASSERT_NE(port, 0);
  EXPECT_EQ(log, std::vector<std::string>{"Web: http://127.0.0.1:" + std::to_string(port) + "/"});
}

// An address another program holds is told once, and the caller goes on without the page.
TEST_F(WebServerTest, FailedBindIsReportedOnce) {
  QTcpServer other;
  ASSERT_TRUE(other.listen(QHostAddress::LocalHost));
  WebSettings settings;
  settings.host = "127.0.0.1";
  settings.port = other.serverPort();
  settings.loopback = true;
  WebServer taken(settings, Users(), [this](const std::string& line) { log.push_back(line); });
  EXPECT_FALSE(taken.Start());
  SpinUntil([] { return false; }, 100);
  ASSERT_EQ(log.size(), 1u) << LogText();
  const std::string address = "http://127.0.0.1:" + std::to_string(settings.port) + "/";
  EXPECT_EQ(log[0].rfind("Web: cannot listen on " + address + ": ", 0), 0u) << log[0];
  EXPECT_EQ(taken.Port(), 0);
}

// Beyond this machine (a loopback address standing for one here) the page needs users, and
// without TLS both the log and the sign-in form warn that passwords cross the network readable.
TEST_F(WebServerTest, BeyondThisMachineUsersAreNeededAndPlainHttpWarned) {
  const std::string refused = "would open the installation to the network without a sign-in";
  const std::string warned = "has no TLS";
  for (const bool withUsers : {true, false}) {
    SCOPED_TRACE(withUsers ? "with users" : "without users");
    log.clear();
    WebSettings settings;
    settings.host = "127.0.0.1";
    WebServer wide(settings, withUsers ? Users() : WebUsers(),
                   [this](const std::string& line) { log.push_back(line); });
    EXPECT_EQ(wide.Start(), withUsers);
    ASSERT_EQ(log.size(), withUsers ? 2u : 1u) << LogText();
    EXPECT_NE(log.back().find(withUsers ? warned : refused), std::string::npos) << log.back();
    if (withUsers) {
      port = wide.Port();
      EXPECT_NE(Get("/login").body.find(warned), std::string::npos);
    }
  }
}

// Under TLS the session cookie is sent over TLS only, and only to this very host; plain HTTP on
// the TLS port gets no answer.
TEST_F(WebServerTest, UnderTlsTheCookieIsSecure) {
  Serve(Users(), true);
  EXPECT_EQ(log, std::vector<std::string>{"Web: https://127.0.0.1:" + std::to_string(port) + "/"});
  const QByteArray signIn = Request(port, "POST", "/login", "name=anna&password=correct+horse");
  const Response response = Exchange(port, signIn, 0, testing::TestCertificates::Get().ca);
  ASSERT_EQ(response.status, 303);
  EXPECT_EQ(response.Header("x-content-type-options"), "nosniff");
  const std::string cookie = response.Header("set-cookie");
  EXPECT_EQ(cookie.rfind("__Host-kvortel=", 0), 0u) << cookie;
  EXPECT_EQ(cookie.substr(cookie.find(';')), "; Path=/; HttpOnly; SameSite=Strict; Secure");
  EXPECT_EQ(Exchange(port, signIn).status, 0);
}

// Every answer, refusals and errors included, keeps the page from being framed, sniffed or
// telling its address; and no route gives anything away without a session.
TEST_F(WebServerTest, EveryAnswerCarriesTheSecurityHeaders) {
  Serve(Users());
  const QByteArray wrongHost = "Host: evil.example\r\n";
  const struct {
    QByteArray method, path, body, extra;
    int status;
  } cases[] = {
      {"GET", "/", {}, {}, 303},
      {"GET", "/app.js", {}, {}, 403},
      {"GET", "/login", {}, {}, 200},
      {"POST", "/login", "name=anna&password=wrong", {}, 403},
      {"POST", "/login", "name=anna&password=correct+horse", "Origin: http://evil.example\r\n",
       403},
      {"POST", "/logout", "csrf=x", {}, 403},
      {"GET", "/logout", {}, {}, 405},
      {"PUT", "/", {}, {}, 405},
      {"GET", "/Ini.ini", {}, {}, 404},
      {"GET", "/../web-users", {}, {}, 404},
      {"GET", "/%2e%2e/web-users", {}, {}, 404},
      {"GET", "/login", {}, wrongHost, 421},
  };
  for (const auto& c : cases) {
    // A request as raw bytes, so the wrong Host replaces the right one.
    QByteArray request = c.method + ' ' + c.path + " HTTP/1.1\r\n";
    request += c.extra.isEmpty() || c.extra.startsWith("Origin")
                   ? "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n"
                   : QByteArray();
    request += c.extra + "Content-Length: " + QByteArray::number(c.body.size()) + "\r\n\r\n";
    const Response response = Exchange(port, request + c.body);
    SCOPED_TRACE(c.method.toStdString() + ' ' + c.path.toStdString());
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.Header("content-security-policy"),
              "default-src 'self'; frame-ancestors 'none'");
    EXPECT_EQ(response.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(response.Header("referrer-policy"), "no-referrer");
    EXPECT_EQ(response.Header("set-cookie"), "(none)");
  }
}

// A right password gives a session cookie that scripts and other sites cannot use, which opens
// the page until signing out with the session's own form token.
TEST_F(WebServerTest, SignInAndOut) {
  Serve(Users());
  const Response signedIn = Post("/login", "name=anna&password=correct+horse");
  ASSERT_EQ(signedIn.status, 303) << signedIn.body;
  EXPECT_EQ(signedIn.Header("location"), "/");
  const std::string cookie = signedIn.Header("set-cookie");
  const std::string value = cookie.substr(0, cookie.find(';'));
  EXPECT_EQ(value.rfind("kvortel=", 0), 0u) << cookie;
  EXPECT_EQ(value.size(), std::string("kvortel=").size() + 43) << cookie;
  EXPECT_EQ(cookie.substr(value.size()), "; Path=/; HttpOnly; SameSite=Strict");
  const QByteArray withCookie = "Cookie: other=1; " + QByteArray::fromStdString(value) + "\r\n";

  const Response page = Get("/", withCookie);
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("anna"), std::string::npos);
  EXPECT_NE(page.body.find("data-role=\"operator\""), std::string::npos);
  EXPECT_EQ(page.body.find("<script>"), std::string::npos) << "no inline script";
  const auto csrfAt = page.body.find("name=\"csrf\" value=\"");
  ASSERT_NE(csrfAt, std::string::npos);
  const std::string csrf = page.body.substr(csrfAt + 19, 43);
  EXPECT_EQ(Get("/app.js", withCookie).status, 200);

  std::string forged = value;
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  EXPECT_EQ(Get("/", "Cookie: " + QByteArray::fromStdString(forged) + "\r\n").status, 303);
  EXPECT_EQ(Post("/logout", "csrf=wrong", withCookie).status, 403);
  EXPECT_EQ(Get("/", withCookie).status, 200) << "a wrong token signs nobody out";

  const Response out = Post("/logout", "csrf=" + QByteArray::fromStdString(csrf), withCookie);
  EXPECT_EQ(out.status, 303);
  EXPECT_EQ(out.Header("location"), "/login");
  EXPECT_EQ(out.Header("set-cookie"), "kvortel=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
  EXPECT_EQ(Get("/", withCookie).status, 303);
  EXPECT_NE(LogText().find("Web: anna signed in from 127.0.0.1\nWeb: anna signed out\n"),
            std::string::npos)
      << LogText();
}

// After five wrong passwords an address waits, told for how long, and even the right password
// is not heard meanwhile; refusals are logged, passwords never.
TEST_F(WebServerTest, FailedSignInsAreSlowed) {
  Serve(Users());
  for (int i = 0; i < WebSessions::kFreeFailures; ++i) {
    const Response refused = Post("/login", "name=anna&password=guess" + QByteArray::number(i));
    EXPECT_EQ(refused.status, 403) << i;
    EXPECT_EQ(refused.Header("set-cookie"), "(none)");
  }
  const Response waiting = Post("/login", "name=anna&password=correct+horse");
  EXPECT_EQ(waiting.status, 429);
  EXPECT_EQ(waiting.Header("retry-after"), "1");
  EXPECT_EQ(waiting.Header("set-cookie"), "(none)");
  const std::string text = LogText();
  EXPECT_NE(text.find("Web: sign-in refused for anna from 127.0.0.1"), std::string::npos) << text;
  EXPECT_EQ(text.find("guess"), std::string::npos) << text;
  EXPECT_EQ(text.find("horse"), std::string::npos) << text;
}

// Without users the page is this machine's alone, and its visitor is the operator.
TEST_F(WebServerTest, WithoutUsersTheLocalVisitorIsTheOperator) {
  Serve(WebUsers());
  const Response page = Get("/");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("data-role=\"operator\""), std::string::npos);
  const Response login = Get("/login");
  EXPECT_EQ(login.status, 303);
  EXPECT_EQ(login.Header("location"), "/");
}

// A body past the limit is refused, whether it came whole or would keep coming: the server
// hangs up rather than keep reading.
TEST_F(WebServerTest, OversizedBodiesAreRefused) {
  Serve(Users());
  const QByteArray field = "name=anna&password=";
  const QByteArray fits = field + QByteArray(WebServer::kMaxBody - field.size(), 'x');
  EXPECT_EQ(Post("/login", fits).status, 403);
  EXPECT_EQ(Post("/login", fits + 'x').status, 413);

  QByteArray huge = Request(port, "POST", "/login", field + QByteArray(1 << 20, 'x'));
  const Response refused = Exchange(port, huge, 2000);
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.Header("x-content-type-options"), "nosniff");
  EXPECT_TRUE(refused.closed);
}

// Connections past the limit are hung up on at once (which ones is the order the server takes
// them in); those within it are served, and a closed one makes room again.
TEST_F(WebServerTest, ConnectionsAreLimited) {
  Serve(WebUsers());
  std::vector<std::unique_ptr<QTcpSocket>> open;
  for (int i = 0; i <= WebServer::kMaxConnections; ++i) {
    open.push_back(std::make_unique<QTcpSocket>());
    open.back()->connectToHost(QHostAddress::LocalHost, port);
  }
  const auto count = [&](QAbstractSocket::SocketState state) {
    return std::count_if(open.begin(), open.end(),
                         [state](const auto& socket) { return socket->state() == state; });
  };
  EXPECT_TRUE(SpinUntil([&] { return count(QAbstractSocket::UnconnectedState) == 1; }));
  SpinUntil([] { return false; }, 100);
  EXPECT_EQ(count(QAbstractSocket::ConnectedState), WebServer::kMaxConnections);
  EXPECT_EQ(Get("/").status, 0) << "still full";
  for (const auto& socket : open) {
    if (socket->state() == QAbstractSocket::ConnectedState) {
      socket->disconnectFromHost();
      break;
    }
  }
  SpinUntil([] { return false; }, 100);
  EXPECT_EQ(Get("/").status, 200);
}

// A connection that sends nothing, or trickles a request, is hung up on when its time is up, and
// its place is free again; one that keeps asking is kept.
TEST_F(WebServerTest, SlowConnectionsAreHungUpOn) {
  using namespace std::chrono_literals;
  Serve(WebUsers(), false, 800ms);
  std::vector<std::unique_ptr<QTcpSocket>> silent;
  for (int i = 0; i < WebServer::kMaxConnections - 2; ++i) {
    silent.push_back(std::make_unique<QTcpSocket>());
    silent.back()->connectToHost(QHostAddress::LocalHost, port);
  }
  QTcpSocket trickling, asking;
  for (QTcpSocket* socket : {&trickling, &asking}) {
    socket->connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(SpinUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
  }
  const QByteArray request = Request(port, "GET", "/");
  int answers = 0;
  QElapsedTimer clock;
  clock.start();
  for (int step = 0; step < 20; ++step) {  // 2 s, two and a half times the deadline
    if (step < request.size() - 1) trickling.write(request.mid(step, 1));
    if (step % 3 == 0) asking.write(request);
    SpinUntil([&] { return clock.elapsed() >= 100 * (step + 1); });
    answers += asking.readAll().count("HTTP/1.1 200 OK");
  }
  EXPECT_EQ(trickling.state(), QAbstractSocket::UnconnectedState);
  EXPECT_EQ(asking.state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(answers, 7);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](const auto& socket) {
    return socket->state() == QAbstractSocket::UnconnectedState;
  }));
  EXPECT_EQ(Get("/").status, 200);
}

// Another site's page opening a WebSocket to this one is hung up on, never switched: Qt
// HttpServer would switch any upgrade it is left to.
TEST_F(WebServerTest, ForeignWebSocketUpgradeIsHungUpOn) {
  Serve(WebUsers());
  bool handedOver = false;
  QObject::connect(server.get(), &QAbstractHttpServer::newWebSocketConnection,
                   [&] { handedOver = true; });
  const Response response = Exchange(
      port,
      Request(port, "GET", "/", {},
              "Upgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
              "Origin: http://evil.example\r\n"),
      1000);
  EXPECT_EQ(response.status, 0);
  EXPECT_TRUE(response.closed);
  EXPECT_FALSE(handedOver);
}

}  // namespace
}  // namespace kvortel
