#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QWebSocket>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "web/WebRefusalLog.h"
#include "web/WebSessions.h"
#include "web/WebSettings.h"
#include "web/WebUsers.h"

class QFileSystemWatcher;
class QTimer;
class QTcpServer;

namespace kvortel {

class WebHistory;

// What /plan.json, /plan.png and /sprites.png serve: the plan as the station drew it.
struct WebPlanFiles {
  int version = 0;
  QByteArray json, png, sprites;
};
class WebSessionStore;
class WebWorker;

// The web page's HTTP server in the station's event loop: the static page, the plan's pictures,
// sign-in and sign-out, and the gate of the live connection (WebSocket /live). Every answer
// carries the headers that keep the page from being framed, sniffed or leaking its address; a
// request larger than the limits is refused before it fills memory. What takes time runs on
// threads of its own and is answered when done, so that no visitor holds up the station: password
// checks one at a time below the station's priority, history questions one at a time; a full
// queue is answered 503 at once.
class WebServer final : public QAbstractHttpServer {
 public:
  // Where the server tells the operator what it does (CP1251 lines of the station's log).
  using Log = std::function<void(const std::string&)>;

  // Whose a live connection is.
  struct Visitor {
    std::string user;
    WebRole role = WebRole::kViewer;
    // Whether their session still holds; asking counts as a use of it.
    std::function<bool()> signedIn;
  };
  // Takes the live connections let through the upgrade.
  using LiveHandler = std::function<void(std::unique_ptr<QWebSocket>, Visitor)>;

  static constexpr qint64 kMaxBody = 16 * 1024;
  static constexpr qint64 kMaxHead = 16 * 1024;  // request line and headers
  // Answers waiting for a client to read them; one that asks for more is hung up on.
  static constexpr qint64 kMaxUnreadAnswers = 1024 * 1024;
  static constexpr int kMaxConnections = 256;  // live connections included
  // TLS handshakes under way, beside the connections.
  static constexpr std::size_t kMaxHandshakes = 256;
  // Connections of one address (IPv6: one /64) that have shown no session.
  static constexpr int kMaxUntrustedPerAddress = 16;
  // Larger messages close a live connection; the commands themselves take 4 KiB at most and
  // answer anything between with an error.
  static constexpr quint64 kMaxLiveMessage = 16 * 1024;
  // The time a connection has for a request, from its opening or its last answer: short until it
  // has shown a session, longer once it has.
  static constexpr std::chrono::milliseconds kUntrustedDeadline = std::chrono::seconds(10);
  static constexpr std::chrono::milliseconds kAnswerDeadline = std::chrono::seconds(30);
  // Sign-ins and history questions waiting for their thread beyond the one being answered.
  static constexpr std::size_t kWaitingSignIns = 4;
  static constexpr std::size_t kWaitingHistoryQuestions = 8;
  // The most of one core each takes over time, so that on a small box a flood of either leaves
  // the line its processor however the scheduler weighs priorities.
  static constexpr double kPasswordChecksShare = 0.25;
  static constexpr double kHistoryReadsShare = 0.5;

  WebServer(WebSettings settings, WebUsers users, Log log, QObject* parent = nullptr);
  ~WebServer() override;

  // Listens on the settings' address (port 0: any free one). Logs "Web: URL" or, once, why the
  // page cannot be served; the caller goes on without it then. The settings' users file, when
  // they name one, is watched from then on: a user removed, or whose password or role changed,
  // is signed out at once (sessions ended, live connections closed); a file that becomes damaged
  // or lists nobody lets nobody in until it is mended.
  bool Start();
  // What the sessions' times are read from; the steady clock unless a test sets another.
  void SetClock(std::function<WebSessions::Clock::time_point()> now) { now_ = std::move(now); }
  // For a connection without a session; one with a session has at least kAnswerDeadline.
  void SetAnswerDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }
  // The address listened on, with the port in use; empty before a successful Start().
  const std::string& Url() const { return url_; }
  quint16 Port() const;

  // Where live connections go; without a handler every upgrade is refused. The handler owns the
  // sockets it is given and must let them go before this server goes.
  void SetLiveHandler(LiveHandler handler) { liveHandler_ = std::move(handler); }
  // What /plan.json, /plan.png and /sprites.png serve; not found without them.
  void SetPlanFiles(std::optional<WebPlanFiles> files) { planFiles_ = std::move(files); }
  // Under TLS, the certificate and key are read again (a renewal needs no restart); when they
  // cannot be used, the ones in use stay and the log says why.
  void ReadCertificateAgain();
  // The history file the history view reads (/history/...); empty: the history is off. Until
  // set, those questions are not found.
  void SetHistoryFile(const std::string& file);

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  struct Reply;
  // An upgrade let through, until Qt's WebSocket server has made it a QWebSocket.
  struct Upgrading {
    QPointer<QTcpSocket> socket;
    QHostAddress peer;
    quint16 peerPort = 0;
    std::string token;
    Visitor visitor;
  };
  struct Live {
    QPointer<QWebSocket> socket;
    std::string token;  // its session's; empty for the local operator
    std::string user;
  };
  const WebSession* SessionOf(const QHttpServerRequest& request);
  bool SameOrigin(const QHttpServerRequest& request) const;
  int RefuseUpgrade(const QHttpServerRequest& request);  // the answer's status, or 0
  bool LetThrough(const QHttpServerRequest& request, QTcpSocket* socket);
  void TakeLiveConnections();
  void CloseLive(const std::function<bool(const Live&)>& ended);
  // Nothing: the answer goes out later (AnswerLater).
  std::optional<Reply> Route(const QHttpServerRequest& request, QTcpSocket* socket);
  Reply PlanAsset(const QString& path) const;
  std::optional<Reply> History(const QHttpServerRequest& request, const QString& what,
                               QTcpSocket* socket);
  Reply StaticFile(const QString& name, const WebSession* session) const;
  Reply Page(const WebSession* session) const;
  Reply LoginForm(const QByteArray& problem, int status) const;
  std::optional<Reply> SignIn(const QHttpServerRequest& request, QTcpSocket* socket);
  void FinishSignIn(QTcpSocket* socket, const std::string& address, const std::string& name,
                    std::optional<WebRole> role);
  Reply Busy() const;
  void AnswerLater(QTcpSocket* socket, const Reply& reply) const;
  Reply SignOut(const QHttpServerRequest& request);
  void Send(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply);
  QByteArray CookieName() const;
  void WatchUsersFile();
  void CheckCertificateExpiry();
  void SessionsChanged();
  void ReloadUsers();
  void TakeUsers(WebUsers next);
  void SignOutEveryone(const std::string& why);

  WebSettings settings_;
  WebUsers users_;
  // The users the password thread checks against: a copy of its own, never touched here.
  std::shared_ptr<const WebUsers> checkedUsers_;
  Log log_;
  WebSessions sessions_;
  WebRefusalLog refusals_;
  // Without users the page is only served to this machine, and its visitor is the operator.
  const WebSession localOperator_;
  std::string warning_;  // shown on the sign-in page too
  // Why nobody is let in (the users file is damaged or lists nobody); empty when all is well.
  std::string usersProblem_;
  QFileSystemWatcher* usersWatcher_ = nullptr;
  QTimer* usersSettle_ = nullptr;
  std::string url_;
  std::chrono::milliseconds deadline_ = kUntrustedDeadline;
  std::function<WebSessions::Clock::time_point()> now_ = [] { return WebSessions::Clock::now(); };
  QPointer<QTcpServer> server_;
  LiveHandler liveHandler_;
  std::optional<WebPlanFiles> planFiles_;
  std::shared_ptr<WebHistory> history_;            // used on historyReads_'s thread only
  std::unique_ptr<WebSessionStore> sessionStore_;  // with a users file only
  std::unique_ptr<WebWorker> passwordChecks_;
  std::unique_ptr<WebWorker> historyReads_;
  std::vector<Upgrading> upgrading_;
  std::vector<Live> live_;
};

}  // namespace kvortel
