#include "web/WebServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/EventLoopWait.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"
#include "web/HttpExchange.h"
#include "web/WebCertificate.h"

namespace kvortel {
namespace {

using testing::Exchange;
using testing::Request;
using testing::Response;
using testing::SignIn;
using testing::SpinUntil;
using testing::Users;

class WebServerTest : public ::testing::Test {
 protected:
  // A server on a free loopback port.
  WebServer& Serve(const WebUsers& users, bool tls = false,
                   std::chrono::milliseconds deadline = WebServer::kAnswerDeadline,
                   const std::string& usersFile = {}) {
    WebSettings settings;
    settings.host = "127.0.0.1";
    settings.loopback = true;
    settings.usersFile = usersFile;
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

  // The live side as these tests need it: each connection kept and its visitor noted, its
  // messages echoed, and let go when it ends.
  void KeepPages() {
    server->SetLiveHandler([this](std::unique_ptr<QWebSocket> socket, WebServer::Visitor visitor) {
      visitors.push_back(visitor.user +
                         (visitor.role == WebRole::kOperator ? " operator" : " viewer"));
      signedIn.push_back(visitor.signedIn);
      QWebSocket* page = socket.get();
      QObject::connect(page, &QWebSocket::textMessageReceived, page,
                       [page](const QString& message) { page->sendTextMessage(message); });
      QObject::connect(page, &QWebSocket::disconnected, page, [this, page] {
        const auto found = std::find_if(pages.begin(), pages.end(),
                                        [&](const auto& kept) { return kept.get() == page; });
        if (found == pages.end()) return;  // the fixture is letting it go
        found->release()->deleteLater();
        pages.erase(found);
      });
      pages.push_back(std::move(socket));
    });
  }

  // A page's live connection as the browser opens it, once open.
  std::unique_ptr<QWebSocket> OpenPage(const QByteArray& cookie) {
    auto page = std::make_unique<QWebSocket>();
    QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/live").arg(port)));
    if (!cookie.isEmpty()) request.setRawHeader("Cookie", cookie);
    request.setRawHeader("Origin", "http://127.0.0.1:" + QByteArray::number(port));
    page->open(request);
    EXPECT_TRUE(SpinUntil([&] { return page->state() == QAbstractSocket::ConnectedState; }));
    return page;
  }

  // The form token of a session, from its page.
  QByteArray Csrf(const QByteArray& cookie) {
    const std::string body = Get("/", "Cookie: " + cookie + "\r\n").body;
    const auto at = body.find("name=\"csrf\" value=\"");
    return at == std::string::npos ? QByteArray()
                                   : QByteArray::fromStdString(body.substr(at + 19, 43));
  }

  std::vector<std::string> log;
  std::unique_ptr<WebServer> server;
  quint16 port = 0;
  std::vector<std::string> visitors;
  std::vector<std::function<bool()>> signedIn;
  std::vector<std::unique_ptr<QWebSocket>> pages;  // the server's side; gone before the server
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

// Connections that go before their TLS handshake is done give their place back: after 40 of them
// (Qt's TLS listener counted each as pending for ever, and stopped serving after 30), and with
// more than the bound holding a begun handshake open, the page is still served over TLS, and with
// HSTS.
TEST_F(WebServerTest, HandshakesLeftUnfinishedDoNotWedgeTls) {
  Serve(Users(), true);
  for (int i = 0; i < 40; ++i) {
    const int early = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(early, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (i % 2 == 0) ::send(early, "\x16\x03\x01", 3, 0);  // a handshake begun
    ::close(early);
  }
  SpinUntil([] { return false; }, 200);
  // And handshakes begun and held open: the oldest makes room for a new one.
  std::vector<std::unique_ptr<QTcpSocket>> held;
  for (std::size_t i = 0; i < WebServer::kMaxHandshakes + 10; ++i) {
    held.push_back(std::make_unique<QTcpSocket>());
    held.back()->connectToHost(QHostAddress::LocalHost, port);
    held.back()->write(QByteArray("\x16\x03\x01", 3));
  }
  SpinUntil([] { return false; }, 200);
  const Response page =
      Exchange(port, Request(port, "GET", "/login"), 0, testing::TestCertificates::Get().ca);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.Header("strict-transport-security"), "max-age=31536000");
}

// A renewed certificate is taken when the installation's files are read again (SIGHUP), with no
// restart; a pair that cannot be used leaves the one in use serving, and the log says why.
TEST_F(WebServerTest, ARenewedCertificateIsTakenWithoutARestart) {
  const auto& certificates = testing::TestCertificates::Get();
  testing::TempDir dir;
  const auto install = [&](const std::string& cert, const std::string& key) {
    QFile::remove(QString::fromStdString(dir.Path("cert.pem")));
    QFile::remove(QString::fromStdString(dir.Path("key.pem")));
    ASSERT_TRUE(
        QFile::copy(QString::fromStdString(cert), QString::fromStdString(dir.Path("cert.pem"))));
    ASSERT_TRUE(
        QFile::copy(QString::fromStdString(key), QString::fromStdString(dir.Path("key.pem"))));
  };
  install(certificates.server, certificates.serverKey);
  WebSettings settings;
  settings.host = "127.0.0.1";
  settings.loopback = true;
  settings.certFile = dir.Path("cert.pem");
  settings.keyFile = dir.Path("key.pem");
  WebServer server(settings, Users(), [this](const std::string& line) { log.push_back(line); });
  ASSERT_TRUE(server.Start());
  const auto served = [&] {
    QSslSocket socket;
    QSslConfiguration tls = socket.sslConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(certificates.ca)));
    socket.setSslConfiguration(tls);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), server.Port());
    SpinUntil([&] { return socket.isEncrypted(); });
    return socket.peerCertificate();
  };
  const auto certificate = [](const std::string& file) {
    return QSslCertificate::fromPath(QString::fromStdString(file)).first();
  };
  EXPECT_EQ(served(), certificate(certificates.server));

  install(certificates.addressOnly, certificates.serverKey);
  log.clear();
  server.ReadCertificateAgain();
  EXPECT_NE(LogText().find("is not the key of the certificate"), std::string::npos) << LogText();
  EXPECT_NE(LogText().find("the certificate in use stays"), std::string::npos) << LogText();
  EXPECT_EQ(served(), certificate(certificates.server));

  install(certificates.addressOnly, certificates.addressOnlyKey);
  log.clear();
  server.ReadCertificateAgain();
  EXPECT_NE(LogText().find("certificate and key read again"), std::string::npos) << LogText();
  EXPECT_EQ(served(), certificate(certificates.addressOnly));
}

// A key that is not the certificate's would fail every handshake: the page is not served, and the
// log says why. A certificate near its end or past it is told.
TEST_F(WebServerTest, CertificateProblemsAreTold) {
  const auto& certificates = testing::TestCertificates::Get();
  WebSettings settings;
  settings.host = "127.0.0.1";
  settings.loopback = true;
  settings.certFile = certificates.server;
  settings.keyFile = certificates.elsewhereKey;
  WebServer mismatched(settings, Users(), [this](const std::string& line) { log.push_back(line); });
  EXPECT_FALSE(mismatched.Start());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log.back().find("is not the key of the certificate"), std::string::npos) << log.back();

  const QDateTime expiry =
      QSslCertificate::fromPath(QString::fromStdString(certificates.server)).first().expiryDate();
  const struct {
    int daysBefore;
    const char* told;  // nullptr: nothing
  } cases[] = {
      {31, nullptr}, {30, "expires on"}, {1, "expires on"}, {0, "expired on"}, {-5, "expired on"}};
  for (const auto& c : cases) {
    const std::string text = CertificateExpiry(certificates.server, expiry.addDays(-c.daysBefore));
    if (c.told == nullptr) {
      EXPECT_EQ(text, "") << c.daysBefore;
    } else {
      EXPECT_NE(text.find(c.told), std::string::npos) << c.daysBefore << ": " << text;
    }
  }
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
      {"GET", "/app.js", {}, {}, 401},
      {"GET", "/plan.json", {}, {}, 401},
      {"GET", "/plan.png", {}, {}, 401},
      {"GET", "/sprites.png", {}, {}, 401},
      {"GET", "/live", {}, {}, 404},
      {"GET", "/index.html", {}, {}, 404},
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
  EXPECT_EQ(Post("/logout", "csrf=" + QByteArray::fromStdString(csrf),
                 withCookie + "Origin: http://evil.example\r\n")
                .status,
            403);
  EXPECT_EQ(Get("/", withCookie).status, 200) << "a wrong token or origin signs nobody out";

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

// Password checks run on a thread of their own: while a burst of sign-ins is checked, the event
// loop (the line's) is never held for as long as one check takes; past the short queue a sign-in
// is answered 503 at once, to be tried again.
TEST_F(WebServerTest, SignInsNeverHoldUpTheEventLoop) {
  Serve(Users());
  QElapsedTimer timer;
  timer.start();
  Users().Verify("anna", "a wrong password");
  const qint64 oneCheckMs = timer.elapsed();
  std::vector<std::unique_ptr<QTcpSocket>> visitors;
  std::vector<QByteArray> answers(12);
  testing::LoopWatch watch;
  for (int i = 0; i < 12; ++i) {
    visitors.push_back(std::make_unique<QTcpSocket>());
    visitors.back()->connectToHost(QHostAddress::LocalHost, server->Port());
    // A name each, so that none is slowed: only the queue bounds them.
    visitors.back()->write(testing::Request(server->Port(), "POST", "/login",
                                            "name=guest" + QByteArray::number(i) + "&password=x"));
  }
  ASSERT_TRUE(testing::SpinUntil(
      [&] {
        for (std::size_t i = 0; i < visitors.size(); ++i) answers[i] += visitors[i]->readAll();
        return std::all_of(answers.begin(), answers.end(),
                           [](const QByteArray& answer) { return testing::Whole(answer); });
      },
      60000));
  // On the loop, the checks would hold it for as long as they take, one check at least each.
  EXPECT_LT(watch.HeldMs(std::max<qint64>(oneCheckMs / 2, 20)), oneCheckMs)
      << "one check takes " << oneCheckMs << " ms; the longest hold " << watch.LongestMs();
  std::map<int, int> statuses;
  for (const QByteArray& answer : answers) {
    const Response response = testing::Parse(answer);
    ++statuses[response.status];
    if (response.status == 503) {
      EXPECT_EQ(response.Header("retry-after"), "1");
    }
  }
  EXPECT_GE(statuses[403], static_cast<int>(WebServer::kWaitingSignIns));
  EXPECT_EQ(statuses[403] + statuses[503], 12) << statuses[403] << " refused";
}

// The users file is watched: a user removed, or whose password changed, is signed out within a
// second (live connections closed as a policy violation, 1008) and nobody else is; a file that
// lists nobody (what --remove-user of the last user leaves) lets nobody in until a user is added.
TEST_F(WebServerTest, AccountChangesTakeEffectAtOnce) {
  testing::TempDir dir;
  const std::string file = dir.Path("web-users");
  Users().Save(file);
  Serve(Users(), false, WebServer::kAnswerDeadline, file);
  KeepPages();
  const QByteArray anna = SignIn(port, "name=anna&password=correct+horse");
  const QByteArray bob = SignIn(port, "name=bob&password=battery+staple");
  const std::unique_ptr<QWebSocket> annaPage = OpenPage(anna);
  const std::unique_ptr<QWebSocket> bobPage = OpenPage(bob);
  const auto change = [&](const std::function<void(WebUsers&)>& edit) {
    WebUsers users = WebUsers::Load(file);
    edit(users);
    users.Save(file);
  };
  const auto signedIn = [&](const QByteArray& cookie) {
    return Get("/", "Cookie: " + cookie + "\r\n").status == 200;
  };

  change([](WebUsers& users) { users.Remove("anna"); });
  ASSERT_TRUE(
      SpinUntil([&] { return annaPage->state() == QAbstractSocket::UnconnectedState; }, 1000));
  EXPECT_EQ(annaPage->closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
  EXPECT_FALSE(signedIn(anna));
  EXPECT_EQ(SignIn(port, "name=anna&password=correct+horse"), QByteArray());
  EXPECT_EQ(bobPage->state(), QAbstractSocket::ConnectedState);
  EXPECT_TRUE(signedIn(bob));

  change([](WebUsers& users) { users.Set("bob", WebRole::kViewer, "new staple"); });
  ASSERT_TRUE(
      SpinUntil([&] { return bobPage->state() == QAbstractSocket::UnconnectedState; }, 1000));
  EXPECT_FALSE(signedIn(bob));
  const QByteArray again = SignIn(port, "name=bob&password=new+staple");
  ASSERT_FALSE(again.isEmpty());

  change([](WebUsers& users) { users.Remove("bob"); });
  ASSERT_TRUE(SpinUntil([&] { return Get("/login").status == 503; }, 1000));
  EXPECT_FALSE(signedIn(again));
  EXPECT_EQ(Post("/login", "name=bob&password=new+staple").status, 503);
  EXPECT_NE(LogText().find("lists no users"), std::string::npos) << LogText();

  change([](WebUsers& users) { users.Set("carl", WebRole::kOperator, "x"); });
  ASSERT_TRUE(SpinUntil([&] { return Get("/login").status == 200; }, 1000));
  EXPECT_FALSE(SignIn(port, "name=carl&password=x").isEmpty());
}

// Sessions outlive a restart: the pages of an update or a power cut stay signed in. The file
// beside the users file is the owner's alone and holds no token; a user whose password changed
// meanwhile is not taken back.
TEST_F(WebServerTest, SessionsOutliveARestart) {
  testing::TempDir dir;
  const std::string file = dir.Path("web-users");
  Users().Save(file);
  Serve(Users(), false, WebServer::kAnswerDeadline, file);
  const QByteArray anna = SignIn(port, "name=anna&password=correct+horse");
  const QByteArray bob = SignIn(port, "name=bob&password=battery+staple");
  const QByteArray annaCsrf = Csrf(anna);
  server.reset();

  const std::string kept = dir.Path("web-users.sessions");
  struct stat info {};
  ASSERT_EQ(::stat(kept.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  const std::string text = dir.Read("web-users.sessions");
  for (const QByteArray& cookie : {anna, bob}) {
    const QByteArray token = cookie.mid(cookie.indexOf('=') + 1);
    EXPECT_EQ(text.find(token.toStdString()), std::string::npos) << text;
  }
  WebUsers changed = WebUsers::Load(file);
  changed.Set("bob", WebRole::kViewer, "new staple");
  changed.Save(file);

  Serve(changed, false, WebServer::kAnswerDeadline, file);
  EXPECT_EQ(Get("/", "Cookie: " + anna + "\r\n").status, 200);
  EXPECT_EQ(Csrf(anna), annaCsrf);
  EXPECT_EQ(Get("/", "Cookie: " + bob + "\r\n").status, 303);
  // Signed out, it stays out after the next restart.
  ASSERT_EQ(Post("/logout", "csrf=" + annaCsrf, "Cookie: " + anna + "\r\n").status, 303);
  server.reset();
  Serve(changed, false, WebServer::kAnswerDeadline, file);
  EXPECT_EQ(Get("/", "Cookie: " + anna + "\r\n").status, 303);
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

  // Declared too large and never sent, its head trickling in: refused once the length is known.
  QTcpSocket declared;
  declared.connectToHost(QHostAddress::LocalHost, port);
  const QByteArray head = "POST /login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                          QByteArray::number(WebServer::kMaxBody + 1) + "\r\n";
  declared.write(head.left(30));
  SpinUntil([] { return false; }, 50);
  declared.write(head.mid(30));
  QByteArray answer;
  EXPECT_TRUE(SpinUntil(
      [&] {
        answer += declared.readAll();
        return testing::Whole(answer);
      },
      2000));
  EXPECT_EQ(testing::Parse(answer).status, 413);

  // Ordinary requests on one kept-alive connection, far more than the limits together: each is
  // counted from the last answer, so all are answered.
  QTcpSocket kept;
  kept.connectToHost(QHostAddress::LocalHost, port);
  int answered = 0;
  for (int i = 0; i < 8; ++i) {
    // A name each, so that none is slowed.
    kept.write(Request(port, "POST", "/login",
                       "name=u" + QByteArray::number(i) + "&password=" + QByteArray(8000, 'y')));
    QByteArray reply;
    ASSERT_TRUE(SpinUntil(
        [&] {
          reply += kept.readAll();
          return testing::Whole(reply);
        },
        10000))
        << i;
    answered += testing::Parse(reply).status == 403;
  }
  EXPECT_EQ(answered, 8);
}

// An outsider holding connections (idle or half-sent, from one address or from many of one
// network) cannot keep a browser with a session out: an address holds at most
// kMaxUntrustedPerAddress connections without a session, when every place is taken the oldest of
// those makes room for the new one, and a connection that has shown a session is never the one
// hung up on. Before, the places went to whoever came first.
TEST_F(WebServerTest, AHoardOfConnectionsCannotKeepASessionOut) {
  Serve(Users());
  const QByteArray cookie = "Cookie: " + SignIn(port, "name=anna&password=correct+horse") + "\r\n";
  const QByteArray page = Request(port, "GET", "/", {}, cookie);
  QTcpSocket kept;  // the browser's kept-alive connection
  kept.connectToHost(QHostAddress::LocalHost, port);
  const auto answered = [&] {
    kept.write(page);
    QByteArray answer;
    return SpinUntil([&] {
      answer += kept.readAll();
      return answer.contains("\r\n\r\n") && answer.startsWith("HTTP/1.1 200");
    });
  };
  ASSERT_TRUE(answered());
  std::vector<std::unique_ptr<QTcpSocket>> hoard;
  const auto hold = [&](const char* from, int count) {
    for (int i = 0; i < count; ++i) {
      auto socket = std::make_unique<QTcpSocket>();
      socket->bind(QHostAddress(QString::fromLatin1(from)));
      socket->connectToHost(QHostAddress::LocalHost, port);
      socket->write("GET / HTTP/1.1\r\n");  // and never the rest
      hoard.push_back(std::move(socket));
    }
  };
  const auto held = [&] {
    return std::count_if(hoard.begin(), hoard.end(), [](const auto& socket) {
      return socket->state() == QAbstractSocket::ConnectedState;
    });
  };
  hold("127.0.0.2", WebServer::kMaxUntrustedPerAddress + 4);
  EXPECT_TRUE(SpinUntil([&] { return held() == WebServer::kMaxUntrustedPerAddress; })) << held();
  // More addresses than all the places take, each as full as it may be.
  const int addresses = WebServer::kMaxConnections / WebServer::kMaxUntrustedPerAddress + 1;
  for (int i = 0; i < addresses; ++i) {
    hold(("127.0.1." + std::to_string(i + 1)).c_str(), WebServer::kMaxUntrustedPerAddress);
  }
  EXPECT_TRUE(SpinUntil([&] { return held() == WebServer::kMaxConnections - 1; })) << held();
  EXPECT_EQ(kept.state(), QAbstractSocket::ConnectedState);
  EXPECT_TRUE(answered());
  EXPECT_EQ(Get("/", cookie).status, 200);
}

// A kept-alive connection is measured per request, not over its life: a page asking every few
// seconds for hours is never cut for the total. One that asks and never reads is hung up on once
// its unread answers pass the bound, instead of growing the program's memory without end.
TEST_F(WebServerTest, AKeptAliveConnectionIsBoundedPerRequestAndByWhatItLeavesUnread) {
  Serve(WebUsers());
  QTcpSocket asking;
  asking.connectToHost(QHostAddress::LocalHost, port);
  const QByteArray request = Request(port, "GET", "/login");
  int answered = 0;
  const int requests = 3 * (WebServer::kMaxHead + WebServer::kMaxBody) / request.size();
  QByteArray answers;
  for (int i = 0; i < requests; ++i) {
    asking.write(request);
    SpinUntil([&] {
      answers += asking.readAll();
      return answers.count("HTTP/1.1 ") > answered;
    });
    answered = static_cast<int>(answers.count("HTTP/1.1 303"));
  }
  EXPECT_EQ(answered, requests);
  EXPECT_EQ(answers.count("HTTP/1.1 413"), 0);

  const int never = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int small = 4096;
  ::setsockopt(never, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(never, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const QByteArray big = Request(port, "GET", "/history.js");
  // One request at a time, each answered before the next comes (so no request is too large);
  // the file is over 10 KB, and the system's buffers on the way take some megabytes too.
  const int asks = 16 * WebServer::kMaxUnreadAnswers / 10000;
  const auto hungUp = [&] {
    pollfd connection{never, 0, 0};
    return ::poll(&connection, 1, 0) == 1 && (connection.revents & (POLLERR | POLLHUP)) != 0;
  };
  for (int i = 0; i < asks && !hungUp(); ++i) {
    ::send(never, big.constData(), static_cast<std::size_t>(big.size()), MSG_NOSIGNAL);
    SpinUntil([] { return false; }, 1);
  }
  EXPECT_TRUE(SpinUntil(hungUp)) << "still connected after " << asks << " unread answers";
  ::close(never);
}

// When every place is held by a session's connection, a new one is refused at once, and a closed
// one makes room again.
TEST_F(WebServerTest, ConnectionsAreLimited) {
  Serve(WebUsers());  // every local visitor has the operator's session
  KeepPages();
  std::vector<std::unique_ptr<QWebSocket>> open;
  for (int i = 0; i < WebServer::kMaxConnections; ++i) open.push_back(OpenPage({}));
  ASSERT_TRUE(SpinUntil([&] { return pages.size() == open.size(); }));
  EXPECT_EQ(Get("/").status, 0) << "full";
  open.back()->close();
  ASSERT_TRUE(SpinUntil([&] { return pages.size() == open.size() - 1; }));
  SpinUntil([] { return false; }, 100);
  EXPECT_EQ(Get("/").status, 200);
}

// A connection that sends nothing, or trickles a request, is hung up on when its time is up, and
// its place is free again; one that keeps asking is kept.
TEST_F(WebServerTest, SlowConnectionsAreHungUpOn) {
  using namespace std::chrono_literals;
  Serve(WebUsers(), false, 800ms);
  std::vector<std::unique_ptr<QTcpSocket>> silent;  // as many as one address may hold
  for (int i = 0; i < WebServer::kMaxUntrustedPerAddress - 2; ++i) {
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

// A live connection is let through only to a session's page, from the page's own origin and by
// a name of this machine, on /live; every other upgrade is answered and hung up on, never
// switched: Qt HttpServer would switch any upgrade it is left to.
TEST_F(WebServerTest, OnlyThePagesOwnSessionGetsALiveConnection) {
  Serve(Users());
  KeepPages();
  const QByteArray anna = SignIn(port, "name=anna&password=correct+horse");
  const QByteArray bob = SignIn(port, "name=bob&password=battery+staple");
  const QByteArray gone = SignIn(port, "name=anna&password=correct+horse");
  ASSERT_EQ(Post("/logout", "csrf=" + Csrf(gone), "Cookie: " + gone + "\r\n").status, 303);
  QByteArray forged = anna;
  forged.back() = forged.back() == 'A' ? 'B' : 'A';
  const QByteArray at = "127.0.0.1:" + QByteArray::number(port);
  const QByteArray local = "localhost:" + QByteArray::number(port);
  const struct {
    const char* what;
    QByteArray path, host, origin, cookie;
    int status;
    std::string visitor;
  } cases[] = {
      {"the page's own", "/live", at, "http://" + at, anna, 101, "anna operator"},
      {"a viewer's", "/live", at, "http://" + at, bob, 101, "bob viewer"},
      {"by the name localhost", "/live", local, "http://" + local, anna, 101, "anna operator"},
      {"without a cookie", "/live", at, "http://" + at, {}, 403, {}},
      {"with a forged cookie", "/live", at, "http://" + at, forged, 403, {}},
      {"signed out", "/live", at, "http://" + at, gone, 403, {}},
      {"from another site", "/live", at, "http://evil.example", anna, 403, {}},
      {"from a site named like it", "/live", at, "http://" + at + ".evil.example", anna, 403, {}},
      {"without an origin", "/live", at, {}, anna, 403, {}},
      {"with another scheme", "/live", at, "https://" + at, anna, 403, {}},
      {"by another site's name", "/live", "evil.example", "http://evil.example", anna, 403, {}},
      {"on the page's path", "/", at, "http://" + at, anna, 404, {}},
      {"below the path", "/live/x", at, "http://" + at, anna, 404, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QByteArray request = "GET " + c.path + " HTTP/1.1\r\nHost: " + c.host +
                         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                         "Sec-WebSocket-Version: 13\r\n";
    if (!c.origin.isEmpty()) request += "Origin: " + c.origin + "\r\n";
    if (!c.cookie.isEmpty()) request += "Cookie: " + c.cookie + "\r\n";
    const std::size_t before = visitors.size();
    const Response response = Exchange(port, request + "\r\n", c.status == 101 ? 0 : 1000);
    EXPECT_EQ(response.status, c.status);
    if (c.status != 101) {
      EXPECT_TRUE(response.closed);
      EXPECT_EQ(response.Header("x-content-type-options"), "nosniff");
      SpinUntil([] { return false; }, 50);
      EXPECT_EQ(visitors.size(), before);
      continue;
    }
    ASSERT_TRUE(SpinUntil([&] { return visitors.size() == before + 1; }));
    EXPECT_EQ(visitors.back(), c.visitor);
  }
}

// Once switched, a connection is no HTTP request any more: it outlives the time a request has,
// and its messages are not counted against a request's size.
TEST_F(WebServerTest, LiveConnectionsOutliveTheRequestLimits) {
  using namespace std::chrono_literals;
  Serve(WebUsers(), false, 800ms);
  KeepPages();
  const std::unique_ptr<QWebSocket> page = OpenPage({});
  int echoed = 0;
  QObject::connect(page.get(), &QWebSocket::textMessageReceived, [&] { ++echoed; });
  const QString message(1024, 'x');
  QElapsedTimer clock;
  clock.start();
  for (int step = 0; step < 20; ++step) {  // 2 s and 20 KiB
    page->sendTextMessage(message);
    page->sendTextMessage(message);
    SpinUntil([&] { return clock.elapsed() >= 100 * (step + 1); });
  }
  EXPECT_TRUE(SpinUntil([&] { return echoed == 40; }));
  EXPECT_EQ(page->state(), QAbstractSocket::ConnectedState);
}

// Signing out ends the session's live connections, and only its own.
TEST_F(WebServerTest, SigningOutEndsTheSessionsLiveConnections) {
  Serve(Users());
  KeepPages();
  const QByteArray first = SignIn(port, "name=anna&password=correct+horse");
  const QByteArray second = SignIn(port, "name=anna&password=correct+horse");
  const std::unique_ptr<QWebSocket> leaving = OpenPage(first);
  const std::unique_ptr<QWebSocket> staying = OpenPage(second);
  ASSERT_TRUE(SpinUntil([&] { return signedIn.size() == 2; }));
  EXPECT_TRUE(signedIn[0]());
  EXPECT_TRUE(signedIn[1]());
  ASSERT_EQ(Post("/logout", "csrf=" + Csrf(first), "Cookie: " + first + "\r\n").status, 303);
  EXPECT_TRUE(SpinUntil([&] { return leaving->state() == QAbstractSocket::UnconnectedState; }));
  EXPECT_FALSE(signedIn[0]());
  EXPECT_TRUE(signedIn[1]());
  EXPECT_EQ(staying->state(), QAbstractSocket::ConnectedState);
}

// Every file of the page's resources is served by its name at the root, with the type of its
// ending; style sheets and pictures also without a session, for the sign-in form. The two pages
// are served only by their routes, and no other name reaches anything.
TEST_F(WebServerTest, ThePagesFilesAreServedByNameAlone) {
  Serve(Users());
  const QByteArray cookie = "Cookie: " + SignIn(port, "name=bob&password=battery+staple") + "\r\n";
  const std::map<QString, std::pair<std::string, bool>> types = {
      {"js", {"text/javascript; charset=utf-8", true}},
      {"css", {"text/css; charset=utf-8", false}},
      {"png", {"image/png", false}},
      {"svg", {"image/svg+xml", false}},
  };
  int served = 0;
  for (const QString& name : QDir(":/web").entryList(QDir::Files)) {
    if (name == "index.html" || name == "login.html") continue;
    SCOPED_TRACE(name.toStdString());
    const auto type = types.find(QFileInfo(name).suffix());
    ASSERT_NE(type, types.end()) << "a file of the page with an ending that is not served";
    const Response response = Get("/" + name.toUtf8(), cookie);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.Header("content-type"), type->second.first);
    QFile file(":/web/" + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(response.body, file.readAll().toStdString());
    EXPECT_EQ(Get("/" + name.toUtf8()).status, type->second.second ? 401 : 200);
    ++served;
  }
  EXPECT_GT(served, 0);
  // (Escapes of letters and digits are the letters themselves to Qt's URL: "/%61pp.js" is
  // app.js.)
  for (const char* path :
       {"/index.html", "/login.html", "/web/app.js", "/./app.js", "/%2e%2e%2fIni.ini", "/app.js%00",
        "/..", "/.", "/APP.JS", "/Ini.ini", "/page.qrc"}) {
    EXPECT_EQ(Get(path, cookie).status, 404) << path;
  }
}

}  // namespace
}  // namespace kvortel
