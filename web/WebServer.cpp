#include "web/WebServer.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <algorithm>
#include <chrono>
#include <list>
#include <utility>
#include <vector>

#include "core/Cp1251.h"
#include "core/Error.h"
#include "web/WebCertificate.h"
#include "web/WebHistory.h"
#include "web/WebSessionStore.h"
#include "web/WebWorker.h"

// Q_INIT_RESOURCE declares its function where it stands: it must stand outside our namespace.
static void InitPageResources() {
  Q_INIT_RESOURCE(page);
}

namespace kvortel {
namespace {

using Status = QHttpServerResponder::StatusCode;
using Header = std::pair<QByteArray, QByteArray>;

// On every answer, the refused ones included: the page runs only its own files, is never framed
// by another site, is not taken for another type, and does not tell other sites its address.
const Header kSecurityHeaders[] = {
    {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

// Under TLS: a browser that has seen the page once never asks for it over plain HTTP again.
const Header kHsts{"Strict-Transport-Security", "max-age=31536000"};

constexpr const char* kUnanswered = "kvortelUnanswered";
constexpr const char* kRefused = "kvortelRefused";
constexpr const char* kDeadline = "kvortelDeadline";
constexpr const char* kGuard = "kvortelGuard";
constexpr const char* kHead = "kvortelHead";
constexpr const char* kHeadDone = "kvortelHeadDone";
constexpr qint64 kReadChunk = 64 * 1024;

// The reason phrases of the statuses answered later; any other gets a neutral one.
QByteArray ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 303:
      return "See Other";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 429:
      return "Too Many Requests";
    case 503:
      return "Service Unavailable";
    default:
      return "Answer";
  }
}

QByteArray RawTooLarge() {
  QByteArray reply = "HTTP/1.1 413 Payload Too Large\r\n";
  for (const auto& [name, value] : kSecurityHeaders) reply += name + ": " + value + "\r\n";
  reply += "Connection: close\r\nContent-Length: 0\r\n\r\n";
  return reply;
}

// Whether a request's head, as far as it has come, declares a body over the limit: refused as
// soon as its headers say so, not once the body has come (or never comes).
bool DeclaresTooLargeABody(const QByteArray& head) {
  const QByteArray lower = head.toLower();
  const qsizetype at = lower.indexOf("\r\ncontent-length:");
  if (at < 0) return false;
  const qsizetype lineEnd = lower.indexOf("\r\n", at + 2);
  if (lineEnd < 0) return false;  // not all of it yet
  bool number = false;
  const qlonglong length = lower.mid(at + 17, lineEnd - at - 17).trimmed().toLongLong(&number);
  return !number || length > WebServer::kMaxBody;
}

// The head of the request under way, kept (up to the limit) until its end has come.
bool HeadDeclaresTooMuch(QTcpSocket* socket) {
  if (socket->property(kHeadDone).toBool()) return false;
  QByteArray head = socket->property(kHead).toByteArray();
  head += socket->peek(WebServer::kMaxHead - head.size());
  const qsizetype end = head.indexOf("\r\n\r\n");
  if (end >= 0) head.truncate(end + 2);
  socket->setProperty(kHead, head);
  socket->setProperty(kHeadDone, end >= 0);
  return DeclaresTooLargeABody(head);
}

// Counts what a connection sends between answers and, past the limits, answers 413 and hangs
// up itself, before the HTTP parser has kept more than one read of it. Connected before the
// server's own reader, so it sees each read first; deleting the child named kGuard ends it.
void GuardReads(QTcpSocket* socket) {
  socket->setReadBufferSize(kReadChunk);
  auto* guard = new QObject(socket);
  guard->setObjectName(QString::fromLatin1(kGuard));
  QObject::connect(socket, &QTcpSocket::readyRead, guard, [socket] {
    if (socket->property(kRefused).toBool()) {
      socket->readAll();
      return;
    }
    const qint64 unanswered = socket->property(kUnanswered).toLongLong() + socket->bytesAvailable();
    if (unanswered <= WebServer::kMaxHead + WebServer::kMaxBody && !HeadDeclaresTooMuch(socket)) {
      socket->setProperty(kUnanswered, unanswered);
      return;
    }
    socket->setProperty(kRefused, true);
    socket->readAll();
    socket->write(RawTooLarge());
    socket->disconnectFromHost();
  });
}

// A connection has this long to finish a request after connecting or after its last answer, so
// that neither an idle one nor one that trickles its request holds one of the places for long.
void StartDeadline(QTcpSocket* socket, std::chrono::milliseconds limit) {
  auto* timer = new QTimer(socket);
  timer->setObjectName(QString::fromLatin1(kDeadline));
  timer->setSingleShot(true);
  timer->setInterval(limit);
  QObject::connect(timer, &QTimer::timeout, socket, [socket] { socket->abort(); });
  timer->start();
}

// Whose a connection counts as for the cap per address: an IPv4 address, or the /64 an IPv6
// address is in (anyone on a network has a whole /64 to rotate through).
QByteArray AddressKey(const QHostAddress& peer) {
  bool v4 = false;
  const quint32 ip4 = peer.toIPv4Address(&v4);
  if (v4) return "4:" + QByteArray::number(ip4);
  const Q_IPV6ADDR ip6 = peer.toIPv6Address();
  return "6:" + QByteArray(reinterpret_cast<const char*>(ip6.c), 8).toHex();
}

// The listener's connections, oldest first: whose address each is, and whether it has shown a
// session (then it is the operator's or a household's, and never made room with).
struct Places {
  struct Entry {
    QTcpSocket* socket;
    QByteArray address;
    bool trusted = false;
    bool leaving = false;  // hung up on to make room; its place goes with its socket
  };
  std::list<Entry> entries;
};

// One of the listener's places, held by a connection for as long as its socket lives, whoever
// owns it by then: Qt's hand-over of a WebSocket drops every connection to the socket's signals
// (its destroyed() too), but not its children.
class Place final : public QObject {
 public:
  Place(std::shared_ptr<Places> places, QTcpSocket* socket)
      : QObject(socket), places_(std::move(places)) {
    setObjectName(QString::fromLatin1(kPlace));
    at_ = places_->entries.insert(places_->entries.end(),
                                  {socket, AddressKey(socket->peerAddress())});
  }
  ~Place() override { places_->entries.erase(at_); }

  void Trust() { at_->trusted = true; }
  static constexpr const char* kPlace = "kvortelPlace";

 private:
  std::shared_ptr<Places> places_;
  std::list<Places::Entry>::iterator at_;
};

// A listener that guards its connections and keeps an outsider from hoarding them: an address
// holds at most kMaxUntrustedPerAddress connections that have shown no session, and when all
// places are taken the oldest such connection makes room for the new one. Connections with a
// session are never hung up on to make room; only when they fill every place is a new one refused.
template <class Base>
class GuardedServer : public Base {
 public:
  GuardedServer(std::chrono::milliseconds deadline, QObject* parent)
      : Base(parent), deadline_(deadline) {}

  QTcpSocket* nextPendingConnection() override {
    while (QTcpSocket* socket = Base::nextPendingConnection()) {
      if (!MakeRoomFor(AddressKey(socket->peerAddress()))) {
        socket->abort();
        socket->deleteLater();
        continue;
      }
      new Place(places_, socket);
      GuardReads(socket);
      StartDeadline(socket, deadline_);
      return socket;
    }
    return nullptr;
  }

 private:
  bool MakeRoomFor(const QByteArray& address) {
    int taken = 0;
    int untrustedOfAddress = 0;
    Places::Entry* oldestUntrusted = nullptr;
    Places::Entry* oldestOfAddress = nullptr;
    for (Places::Entry& entry : places_->entries) {
      if (entry.leaving) continue;
      ++taken;
      if (entry.trusted) continue;
      if (!oldestUntrusted) oldestUntrusted = &entry;
      if (entry.address != address) continue;
      ++untrustedOfAddress;
      if (!oldestOfAddress) oldestOfAddress = &entry;
    }
    Places::Entry* leaving = nullptr;
    if (untrustedOfAddress >= WebServer::kMaxUntrustedPerAddress) {
      leaving = oldestOfAddress;
    } else if (taken >= WebServer::kMaxConnections) {
      if (!oldestUntrusted) return false;
      leaving = oldestUntrusted;
    }
    if (leaving) {
      leaving->leaving = true;
      leaving->socket->abort();
    }
    return true;
  }

  std::chrono::milliseconds deadline_;
  std::shared_ptr<Places> places_ = std::make_shared<Places>();
};

// A connection that has shown a session: never hung up on to make room, and given the longer
// deadline between its requests.
void Trust(QTcpSocket* socket) {
  auto* place = socket->findChild<Place*>(QString::fromLatin1(Place::kPlace));
  if (!place) return;
  place->Trust();
  if (auto* deadline = socket->findChild<QTimer*>(QString::fromLatin1(kDeadline))) {
    deadline->setInterval(std::max(deadline->intervalAsDuration(),
                                   std::chrono::milliseconds(WebServer::kAnswerDeadline)));
  }
}

// The TLS listener. Qt 6.4's QSslServer counts a connection in its handshake as pending until the
// handshake ends, and one the client closes first never ends it: after 30 such it accepted no
// more. The handshakes are this listener's: at most kMaxHandshakes at once, each with its
// deadline, each giving its place back however it ends; only an encrypted connection reaches the
// HTTP server.
class TlsListener final : public GuardedServer<QTcpServer> {
 public:
  static constexpr std::chrono::seconds kHandshakeDeadline{10};

  TlsListener(QSslConfiguration tls, std::chrono::milliseconds deadline, QObject* parent)
      : GuardedServer<QTcpServer>(deadline, parent), tls_(std::move(tls)) {}

  // For the handshakes from now on.
  void SetTls(QSslConfiguration tls) { tls_ = std::move(tls); }

 protected:
  void incomingConnection(qintptr descriptor) override {
    // A handshake takes milliseconds: the oldest of those at the bound is one left hanging, and
    // makes room, so that held handshakes cannot keep a browser out.
    if (handshaking_.size() >= WebServer::kMaxHandshakes) End(handshaking_.front(), false);
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
      delete socket;
      ::close(static_cast<int>(descriptor));
      return;
    }
    handshaking_.push_back(socket);
    socket->setSslConfiguration(tls_);
    auto* deadline = new QTimer(socket);
    deadline->setObjectName(QString::fromLatin1(kHandshakeTimer));
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, this, [this, socket] { End(socket, false); });
    connect(socket, &QSslSocket::encrypted, this, [this, socket] { End(socket, true); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { End(socket, false); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { End(socket, false); });
    deadline->start(kHandshakeDeadline);
    socket->startServerEncryption();
  }

 private:
  static constexpr const char* kHandshakeTimer = "kvortelHandshakeTimer";

  // Whichever way the handshake ends, its place is given back once.
  void End(QSslSocket* socket, bool encrypted) {
    const auto found = std::find(handshaking_.begin(), handshaking_.end(), socket);
    if (found == handshaking_.end()) return;
    handshaking_.erase(found);
    // Possibly within its own signal: it goes once the event loop is back.
    if (auto* deadline = socket->findChild<QTimer*>(QString::fromLatin1(kHandshakeTimer))) {
      deadline->stop();
      deadline->deleteLater();
    }
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (encrypted) {
      addPendingConnection(socket);
      emit newConnection();
    } else {
      socket->abort();
      socket->deleteLater();
    }
  }

  QSslConfiguration tls_;
  std::list<QSslSocket*> handshaking_;  // oldest first
};

// What TLS 1.2 may use: forward secrecy (ECDHE) with an AEAD cipher (AES-GCM, ChaCha20); TLS 1.3
// has only such suites.
QList<QSslCipher> StrongCiphers() {
  QList<QSslCipher> strong;
  for (const QSslCipher& cipher : QSslConfiguration::supportedCiphers()) {
    if (cipher.protocol() == QSsl::TlsV1_3) {
      strong.push_back(cipher);
      continue;
    }
    const QString encryption = cipher.encryptionMethod();
    if (cipher.protocol() == QSsl::TlsV1_2 && cipher.keyExchangeMethod() == QLatin1String("ECDH") &&
        (encryption.startsWith(QLatin1String("AESGCM")) ||
         encryption.startsWith(QLatin1String("CHACHA20")))) {
      strong.push_back(cipher);
    }
  }
  return strong;
}

// The page's files by their ending; any other file of the resources is not served. Style sheets
// and pictures are public: the sign-in form uses them.
struct FileType {
  const char* ending;
  const char* type;
  bool needsSession;
};
const FileType kFileTypes[] = {
    {".html", "text/html; charset=utf-8", true},
    {".js", "text/javascript; charset=utf-8", true},
    {".css", "text/css; charset=utf-8", false},
    {".png", "image/png", false},
    {".svg", "image/svg+xml", false},
};

// A file name as the page's files are named, so that no path reaches beyond them.
bool PlainFileName(const QString& name) {
  if (name.isEmpty() || name.contains(QLatin1String(".."))) return false;
  return std::all_of(name.begin(), name.end(), [](QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'.' || u == u'_' || u == u'-';
  });
}

QByteArray HtmlEscaped(const QByteArray& text) {
  return QString::fromUtf8(text).toHtmlEscaped().toUtf8();
}

// application/x-www-form-urlencoded, where '+' is a space; the fields are UTF-8.
QUrlQuery Form(QByteArray body) {
  body.replace('+', "%20");
  return QUrlQuery(QString::fromUtf8(body));
}

std::string FormField(const QUrlQuery& form, const char* name) {
  return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded).toStdString();
}

QByteArray ReadResource(const char* name) {
  QFile file(QString::fromLatin1(name));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the log may say of a name someone typed: it is not the log's to carry their input.
std::string NameForLog(const std::string& name) {
  return ValidWebUserName(name) ? name : std::string("(no such name)");
}

bool LoopbackHostName(QByteArray host) {
  // "127.0.0.1:8080", "localhost:8080", "[::1]:8080": the port is the listener's business.
  const int colon = host.lastIndexOf(':');
  if (colon > host.lastIndexOf(']')) host.truncate(colon);
  if (host == "localhost") return true;
  if (host.startsWith('[') && host.endsWith(']')) host = host.mid(1, host.size() - 2);
  const QHostAddress address(QString::fromLatin1(host));
  return !address.isNull() && address.isLoopback();
}

// The certificate chain and key of the settings, checked, with the protocols and suites the page
// allows; raises kvortel::Error with the reason when they cannot be used.
QSslConfiguration ServerTls(const WebSettings& settings) {
  QFile certFile(QString::fromLocal8Bit(settings.certFile));
  QFile keyFile(QString::fromLocal8Bit(settings.keyFile));
  const bool read = certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly);
  const QList<QSslCertificate> chain =
      read ? QSslCertificate::fromDevice(&certFile) : QList<QSslCertificate>();
  const QByteArray keyPem = read ? keyFile.readAll() : QByteArray();
  QSslKey key(keyPem, QSsl::Rsa);
  if (key.isNull()) key = QSslKey(keyPem, QSsl::Ec);
  if (chain.isEmpty() || key.isNull()) {
    std::string text = "Web: no certificate in ";
    text += settings.certFile;
    text += " or no private key in ";
    text += settings.keyFile;
    throw Error(text);
  }
  if (const std::string problem = CertificateProblem(settings.certFile, settings.keyFile);
      !problem.empty()) {
    throw Error(problem);
  }
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificateChain(chain);
  tls.setPrivateKey(key);
  tls.setProtocol(QSsl::TlsV1_2OrLater);
  tls.setCiphers(StrongCiphers());
  return tls;
}

}  // namespace

struct WebServer::Reply {
  Status status = Status::Ok;
  QByteArray type;
  QByteArray body;
  std::vector<Header> headers;
};

WebServer::WebServer(WebSettings settings, WebUsers users, Log log, QObject* parent)
    : QAbstractHttpServer(parent),
      settings_(std::move(settings)),
      users_(std::move(users)),
      checkedUsers_(std::make_shared<const WebUsers>(users_)),
      log_(std::move(log)),
      sessions_([this](std::string_view name, std::string_view password) {
        return users_.Verify(name, password);
      }),
      refusals_(log_),
      localOperator_{"local", WebRole::kOperator, {}, {}},
      passwordChecks_(std::make_unique<WebWorker>(
          kWaitingSignIns, WebWorker::Priority::kBelowTheStation, kPasswordChecksShare)),
      historyReads_(std::make_unique<WebWorker>(
          kWaitingHistoryQuestions, WebWorker::Priority::kBelowTheStation, kHistoryReadsShare)) {
  InitPageResources();
  connect(this, &QAbstractHttpServer::newWebSocketConnection, this,
          &WebServer::TakeLiveConnections);
}

// The threads first: a job that finishes afterwards could not hand its answer to a server that is
// going; one that finished before has its answer dropped with the server's pending events.
WebServer::~WebServer() {
  passwordChecks_.reset();
  historyReads_.reset();
  if (sessionStore_) sessionStore_->Save(sessions_, users_);
  sessionStore_.reset();
}

void WebServer::SessionsChanged() {
  if (sessionStore_) sessionStore_->Save(sessions_, users_);
}

bool WebServer::Start() {
  try {
    warning_ = CheckWebAccess(settings_, users_.Users().size());
    QHostAddress address(QString::fromStdString(settings_.host));
    if (settings_.host == "localhost") address = QHostAddress(QHostAddress::LocalHost);
    QTcpServer* server = nullptr;
    if (settings_.Tls()) {
      const QSslConfiguration tls = ServerTls(settings_);
      server = new TlsListener(tls, deadline_, this);
    } else {
      server = new GuardedServer<QTcpServer>(deadline_, this);
    }
    WebSettings bound = settings_;
    if (!server->listen(address, static_cast<quint16>(settings_.port))) {
      std::string text = "Web: cannot listen on ";
      text += bound.Url();
      text += ": ";
      text += server->errorString().toStdString();
      delete server;
      throw Error(text);
    }
    bound.port = server->serverPort();
    server_ = server;
    bind(server);
    url_ = bound.Url();
    // Idle sessions and old failures would otherwise stay until their token or address returns.
    auto* expiry = new QTimer(this);
    connect(expiry, &QTimer::timeout, this, [this] {
      const auto now = now_();
      sessions_.Expire(now);
      CloseLive([&](const Live& live) {
        return !live.token.empty() && !sessions_.Peek(live.token, now);
      });
      SessionsChanged();  // their last uses too
    });
    expiry->start(std::chrono::minutes(10));
    WatchUsersFile();
    if (!settings_.usersFile.empty()) {
      sessionStore_ = std::make_unique<WebSessionStore>(settings_.usersFile + ".sessions");
      if (const std::string problem = sessionStore_->Load(sessions_, users_); !problem.empty()) {
        log_(problem);
      }
    }
    if (settings_.Tls()) {
      auto* daily = new QTimer(this);
      connect(daily, &QTimer::timeout, this, [this] { CheckCertificateExpiry(); });
      daily->start(std::chrono::hours(24));
    }
    auto* minute = new QTimer(this);
    connect(minute, &QTimer::timeout, this, [this] { refusals_.Flush(); });
    minute->start(std::chrono::minutes(1));
  } catch (const Error& error) {
    log_(error.what());
    return false;
  }
  std::string text = "Web: ";
  text += url_;
  log_(text);
  if (!warning_.empty()) log_(warning_);
  if (settings_.Tls()) CheckCertificateExpiry();
  return true;
}

void WebServer::ReadCertificateAgain() {
  auto* listener = dynamic_cast<TlsListener*>(server_.data());
  if (listener == nullptr) return;
  try {
    listener->SetTls(ServerTls(settings_));
  } catch (const Error& error) {
    std::string text = error.what();
    text += "; the certificate in use stays";
    log_(text);
    return;
  }
  log_("Web: certificate and key read again");
  CheckCertificateExpiry();
}

void WebServer::CheckCertificateExpiry() {
  const std::string expiry = CertificateExpiry(settings_.certFile, QDateTime::currentDateTimeUtc());
  if (!expiry.empty()) log_(expiry);
}

// The file and its folder: a replacement (what --add-user and --remove-user make) is a new file
// under the old name, which a watch on the file alone loses.
void WebServer::WatchUsersFile() {
  if (settings_.usersFile.empty()) return;
  usersWatcher_ = new QFileSystemWatcher(this);
  usersSettle_ = new QTimer(this);
  usersSettle_->setSingleShot(true);
  usersSettle_->setInterval(100);  // an editor's several writes read as one change
  connect(usersSettle_, &QTimer::timeout, this, &WebServer::ReloadUsers);
  const auto changed = [this] { usersSettle_->start(); };
  connect(usersWatcher_, &QFileSystemWatcher::fileChanged, this, changed);
  connect(usersWatcher_, &QFileSystemWatcher::directoryChanged, this, changed);
  const QString file = QString::fromLocal8Bit(settings_.usersFile);
  usersWatcher_->addPath(QFileInfo(file).absolutePath());
  if (QFileInfo::exists(file)) usersWatcher_->addPath(file);
}

void WebServer::ReloadUsers() {
  const QString file = QString::fromLocal8Bit(settings_.usersFile);
  if (QFileInfo::exists(file) && !usersWatcher_->files().contains(file)) {
    usersWatcher_->addPath(file);
  }
  try {
    WebUsers next = WebUsers::LoadForPage(settings_.usersFile);
    CheckWebAccess(settings_, next.Users().size());
    TakeUsers(std::move(next));
  } catch (const Error& error) {
    if (usersProblem_ == error.what()) return;
    usersProblem_ = error.what();
    log_(usersProblem_);
    SignOutEveryone("the users file cannot be used");
  }
}

// Whoever no longer signs in as before is signed out: removed, or their password or role changed.
void WebServer::TakeUsers(WebUsers next) {
  if (!usersProblem_.empty()) {
    usersProblem_.clear();
    log_("Web: the users file can be used again");
  }
  for (const WebUser& user : users_.Users()) {
    if (users_.SameIn(next, user.name)) continue;
    const bool removed = next.Find(user.name) == nullptr;
    sessions_.EndSessionsOf(user.name);
    CloseLive([&](const Live& live) { return !live.token.empty() && live.user == user.name; });
    std::string text = "Web: ";
    text += user.name;
    text += removed ? " removed from the users file: signed out"
                    : "'s password or role changed: signed out";
    log_(text);
  }
  // The local operator's pages are let in only while there are no users.
  if (!next.Users().empty()) CloseLive([](const Live& live) { return live.token.empty(); });
  users_ = std::move(next);
  checkedUsers_ = std::make_shared<const WebUsers>(users_);
  SessionsChanged();
}

void WebServer::SignOutEveryone(const std::string& why) {
  for (const WebUser& user : users_.Users()) sessions_.EndSessionsOf(user.name);
  users_ = WebUsers();
  checkedUsers_ = std::make_shared<const WebUsers>(users_);
  CloseLive([](const Live&) { return true; });
  SessionsChanged();
  std::string text = "Web: everyone signed out: ";
  text += why;
  log_(text);
}

quint16 WebServer::Port() const {
  return server_ ? server_->serverPort() : 0;
}

QByteArray WebServer::CookieName() const {
  // Under TLS the __Host- prefix keeps the cookie from being set over plain HTTP or for a domain.
  return settings_.Tls() ? "__Host-kvortel" : "kvortel";
}

static QByteArray CookieValue(const QHttpServerRequest& request, const QByteArray& name) {
  for (const QByteArray& pair : request.value("Cookie").split(';')) {
    const QByteArray trimmed = pair.trimmed();
    if (trimmed.startsWith(name + '=')) return trimmed.mid(name.size() + 1);
  }
  return {};
}

const WebSession* WebServer::SessionOf(const QHttpServerRequest& request) {
  if (!usersProblem_.empty()) return nullptr;
  if (users_.Users().empty()) return settings_.loopback ? &localOperator_ : nullptr;
  const QByteArray token = CookieValue(request, CookieName());
  if (token.isEmpty()) return nullptr;
  return sessions_.Find(token.toStdString(), now_());
}

bool WebServer::SameOrigin(const QHttpServerRequest& request) const {
  const QByteArray origin = request.value("Origin");
  if (origin.isEmpty()) return true;  // not sent by every client; the CSRF token still guards
  QByteArray own = settings_.Tls() ? "https://" : "http://";
  own += request.value("Host");
  return origin == own;
}

static bool IsUpgrade(const QHttpServerRequest& request) {
  return request.value("Upgrade").toLower() == "websocket";
}

bool WebServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  // Qt HttpServer 6.4 hands a WebSocket upgrade to its WebSocket server when this returns true,
  // whatever it answered, and checks neither the session nor the Origin: they are checked here,
  // and a refused upgrade returns false, which has Qt answer it through missingHandler and hang
  // up.
  if (IsUpgrade(request)) return LetThrough(request, socket);
  // A client that asks and asks and never reads would have its answers pile up here without end.
  if (socket->bytesToWrite() > kMaxUnreadAnswers) {
    socket->abort();
    return true;
  }
  socket->setProperty(kUnanswered, 0);
  socket->setProperty(kHead, QByteArray());
  socket->setProperty(kHeadDone, false);
  if (auto* deadline = socket->findChild<QTimer*>(QString::fromLatin1(kDeadline)))
    deadline->start();
  if (SessionOf(request)) Trust(socket);
  if (const std::optional<Reply> reply = Route(request, socket)) Send(request, socket, *reply);
  return true;
}

void WebServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  const int refusal = IsUpgrade(request) ? RefuseUpgrade(request) : 0;
  if (refusal == 0 || refusal == 404) {
    Send(request, socket, Reply{Status::NotFound, "text/plain", "Not found\n", {}});
    return;
  }
  Send(request, socket, Reply{static_cast<Status>(refusal), "text/plain", "Forbidden\n", {}});
}

// Why an upgrade is refused, as the status of its answer; 0 when it may go through. Only the
// page's own live connection is let through: a session's, from a page of this very origin, so
// that another site open in the same browser cannot use the session's cookie.
int WebServer::RefuseUpgrade(const QHttpServerRequest& request) {
  if (request.url().path() != QLatin1String("/live") || !liveHandler_) return 404;
  if (settings_.loopback && !LoopbackHostName(request.value("Host"))) return 403;
  if (request.value("Origin").isEmpty() || !SameOrigin(request)) return 403;
  if (request.method() != QHttpServerRequest::Method::Get || !SessionOf(request)) return 403;
  return 0;
}

bool WebServer::LetThrough(const QHttpServerRequest& request, QTcpSocket* socket) {
  if (RefuseUpgrade(request) != 0) return false;
  const WebSession* session = SessionOf(request);
  std::string token =
      users_.Users().empty() ? std::string() : CookieValue(request, CookieName()).toStdString();
  QPointer<WebServer> self(this);
  Visitor visitor{session->user, session->role, [self, token] {
                    if (!self) return false;
                    if (token.empty()) return true;
                    return self->sessions_.Find(token, self->now_()) != nullptr;
                  }};
  Trust(socket);
  // From here on the connection speaks WebSocket: the HTTP deadline and the request-size guard
  // would cut it, and count its frames as an unanswered request.
  delete socket->findChild<QTimer*>(QString::fromLatin1(kDeadline));
  delete socket->findChild<QObject*>(QString::fromLatin1(kGuard));
  std::erase_if(upgrading_, [](const Upgrading& upgrading) { return !upgrading.socket; });
  upgrading_.push_back(
      {socket, socket->peerAddress(), socket->peerPort(), std::move(token), std::move(visitor)});
  return true;
}

// Qt's WebSocket server gives the new QWebSocket without the QTcpSocket it came from: the peer's
// address and port find the upgrade it was, since no two live connections share them.
void WebServer::TakeLiveConnections() {
  while (std::unique_ptr<QWebSocket> socket = nextPendingWebSocketConnection()) {
    const auto found =
        std::find_if(upgrading_.begin(), upgrading_.end(), [&](const Upgrading& upgrading) {
          return upgrading.socket && upgrading.peer == socket->peerAddress() &&
                 upgrading.peerPort == socket->peerPort();
        });
    if (found == upgrading_.end() || !liveHandler_) {
      socket->abort();
      socket.release()->deleteLater();
      continue;
    }
    // The connection's socket stays the listener's child otherwise, and would be deleted under
    // the QWebSocket when the server goes first.
    found->socket->setParent(socket.get());
    Visitor visitor = std::move(found->visitor);
    live_.push_back({socket.get(), std::move(found->token), visitor.user});
    upgrading_.erase(found);
    socket->setMaxAllowedIncomingMessageSize(kMaxLiveMessage);
    socket->setMaxAllowedIncomingFrameSize(kMaxLiveMessage);
    liveHandler_(std::move(socket), std::move(visitor));
  }
}

void WebServer::CloseLive(const std::function<bool(const Live&)>& ended) {
  std::erase_if(live_, [](const Live& live) { return !live.socket; });
  for (const Live& live : live_) {
    if (ended(live)) live.socket->close(QWebSocketProtocol::CloseCodePolicyViolated, "signed out");
  }
}

std::optional<WebServer::Reply> WebServer::Route(const QHttpServerRequest& request,
                                                 QTcpSocket* socket) {
  using Method = QHttpServerRequest::Method;
  if (request.body().size() > kMaxBody) {
    return Reply{Status::PayloadTooLarge, "text/plain", "Request too large\n", {}};
  }
  // A page on loopback answers only to loopback names, so that another site's name pointed at
  // 127.0.0.1 (DNS rebinding) cannot reach the operator's page through a visitor's browser.
  if (settings_.loopback && !LoopbackHostName(request.value("Host"))) {
    return Reply{Status::MisdirectedRequest, "text/plain", "Unknown host\n", {}};
  }
  if (!usersProblem_.empty()) {
    return Reply{Status::ServiceUnavailable,
                 "text/plain; charset=utf-8",
                 QByteArray::fromStdString(Cp1251ToUtf8(usersProblem_)) + '\n',
                 {}};
  }
  const QString path = request.url().path(QUrl::FullyEncoded);
  const Method method = request.method();
  if (path == QLatin1String("/login")) {
    if (method == Method::Get) {
      if (users_.Users().empty()) return Reply{Status::SeeOther, {}, {}, {{"Location", "/"}}};
      return LoginForm({}, 200);
    }
    if (method == Method::Post) return SignIn(request, socket);
    return Reply{
        Status::MethodNotAllowed, "text/plain", "Method not allowed\n", {{"Allow", "GET, POST"}}};
  }
  if (path == QLatin1String("/logout")) {
    if (method == Method::Post) return SignOut(request);
    return Reply{
        Status::MethodNotAllowed, "text/plain", "Method not allowed\n", {{"Allow", "POST"}}};
  }
  if (!path.startsWith('/')) return Reply{Status::NotFound, "text/plain", "Not found\n", {}};
  if (const QLatin1String history("/history/"); path.startsWith(history)) {
    return History(request, path.mid(history.size()), socket);
  }
  const QString name = path.mid(1);
  const bool asset = name == QLatin1String("plan.json") || name == QLatin1String("plan.png") ||
                     name == QLatin1String("sprites.png");
  if (!asset && !name.isEmpty() && !PlainFileName(name)) {
    return Reply{Status::NotFound, "text/plain", "Not found\n", {}};
  }
  if (method != Method::Get) {
    return Reply{
        Status::MethodNotAllowed, "text/plain", "Method not allowed\n", {{"Allow", "GET"}}};
  }
  const WebSession* session = SessionOf(request);
  if (name.isEmpty()) {
    if (!session) return Reply{Status::SeeOther, {}, {}, {{"Location", "/login"}}};
    return Page(session);
  }
  if (asset) {
    if (!session) return Reply{Status::Unauthorized, "text/plain", "Sign in first\n", {}};
    return PlanAsset(name);
  }
  return StaticFile(name, session);
}

WebServer::Reply WebServer::PlanAsset(const QString& name) const {
  if (!planFiles_) return {Status::NotFound, "text/plain", "Not found\n", {}};
  if (name == QLatin1String("plan.json")) {
    return {Status::Ok, "application/json", planFiles_->json, {}};
  }
  return {Status::Ok,
          "image/png",
          name == QLatin1String("plan.png") ? planFiles_->png : planFiles_->sprites,
          {}};
}

void WebServer::SetHistoryFile(const std::string& file) {
  history_ = std::make_shared<WebHistory>(file);
}

// The history view's questions: viewers may ask them too. Answered from the history's thread.
std::optional<WebServer::Reply> WebServer::History(const QHttpServerRequest& request,
                                                   const QString& what, QTcpSocket* socket) {
  if (request.method() != QHttpServerRequest::Method::Get) {
    return Reply{
        Status::MethodNotAllowed, "text/plain", "Method not allowed\n", {{"Allow", "GET"}}};
  }
  if (!SessionOf(request)) {
    return Reply{Status::Unauthorized, "application/json", R"({"error":"Sign in first"})", {}};
  }
  if (!history_)
    return Reply{Status::NotFound, "application/json", R"({"error":"no history"})", {}};
  const QPointer<QTcpSocket> target(socket);
  const bool queued = historyReads_->Post([this, target, history = history_, what,
                                           query = QUrlQuery(request.url())] {
    const WebHistory::Answer answer = history->Get(what, query);
    QMetaObject::invokeMethod(
        this,
        [this, target, answer] {
          AnswerLater(target,
                      {static_cast<Status>(answer.status), "application/json", answer.json, {}});
        },
        Qt::QueuedConnection);
  });
  if (!queued) return Busy();
  return std::nullopt;
}

// A queue is full: asked again in a second, the answer may be there.
WebServer::Reply WebServer::Busy() const {
  return {Status::ServiceUnavailable, "text/plain", "Busy, try again\n", {{"Retry-After", "1"}}};
}

// One of the page's files by its name; the two pages are templates served by their own routes.
WebServer::Reply WebServer::StaticFile(const QString& name, const WebSession* session) const {
  const Reply notFound{Status::NotFound, "text/plain", "Not found\n", {}};
  if (name == QLatin1String("index.html") || name == QLatin1String("login.html")) return notFound;
  const auto type =
      std::find_if(std::begin(kFileTypes), std::end(kFileTypes),
                   [&](const FileType& t) { return name.endsWith(QLatin1String(t.ending)); });
  if (type == std::end(kFileTypes)) return notFound;
  QFile file(QLatin1String(":/web/") + name);
  if (!file.open(QIODevice::ReadOnly)) return notFound;
  if (type->needsSession && !session) {
    return {Status::Unauthorized, "text/plain", "Sign in first\n", {}};
  }
  return {Status::Ok, type->type, file.readAll(), {}};
}

WebServer::Reply WebServer::Page(const WebSession* session) const {
  QByteArray html = ReadResource(":/web/index.html");
  // The page's scripts send this token with every form and command of the session.
  html.replace("%CSRF%", session->csrf.c_str());
  html.replace("%USER%", HtmlEscaped(QByteArray::fromStdString(session->user)));
  html.replace("%ROLE%", WebRoleName(session->role));
  return {Status::Ok, "text/html; charset=utf-8", html, {}};
}

WebServer::Reply WebServer::LoginForm(const QByteArray& problem, int status) const {
  QByteArray html = ReadResource(":/web/login.html");
  QByteArray notes;
  if (!problem.isEmpty()) notes += "<p class=\"problem\">" + HtmlEscaped(problem) + "</p>";
  if (!warning_.empty()) {
    notes += "<p class=\"warning\">" +
             HtmlEscaped(QByteArray::fromStdString(Cp1251ToUtf8(warning_))) + "</p>";
  }
  html.replace("%NOTES%", notes);
  return {static_cast<Status>(status), "text/html; charset=utf-8", html, {}};
}

// The password is checked on its own thread; the answer goes out when the check is done.
std::optional<WebServer::Reply> WebServer::SignIn(const QHttpServerRequest& request,
                                                  QTcpSocket* socket) {
  if (!SameOrigin(request)) return Reply{Status::Forbidden, "text/plain", "Wrong origin\n", {}};
  if (users_.Users().empty()) return Reply{Status::SeeOther, {}, {}, {{"Location", "/"}}};
  const QUrlQuery form = Form(request.body());
  const std::string name = FormField(form, "name");
  const std::string address = request.remoteAddress().toString().toStdString();
  const auto now = now_();
  if (const auto retryAt = sessions_.Admit(address, name, now)) {
    const auto wait = std::chrono::ceil<std::chrono::seconds>(*retryAt - now).count();
    Reply reply = LoginForm("Слишком много неудачных попыток: подождите и попробуйте снова", 429);
    reply.headers.push_back({"Retry-After", QByteArray::number(static_cast<qlonglong>(wait))});
    return reply;
  }
  const QPointer<QTcpSocket> target(socket);
  const bool queued = passwordChecks_->Post([this, target, address, name,
                                             password = FormField(form, "password"),
                                             users = checkedUsers_]() mutable {
    const std::optional<WebRole> role = users->Verify(name, password);
    std::fill(password.begin(), password.end(), '\0');
    QMetaObject::invokeMethod(
        this, [this, target, address, name, role] { FinishSignIn(target, address, name, role); },
        Qt::QueuedConnection);
  });
  if (!queued) return Busy();
  return std::nullopt;
}

void WebServer::FinishSignIn(QTcpSocket* socket, const std::string& address,
                             const std::string& name, std::optional<WebRole> role) {
  const WebSessions::Login login = sessions_.Complete(address, name, role, now_());
  if (login.outcome != WebSessions::Login::Outcome::kSignedIn) {
    refusals_.Refused(address, NameForLog(name));
    AnswerLater(socket, LoginForm("Неверное имя или пароль", 403));
    return;
  }
  std::string text = "Web: ";
  text += name;
  text += " signed in from ";
  text += address;
  log_(text);
  QByteArray cookie = CookieName() + '=' + QByteArray::fromStdString(login.token) +
                      "; Path=/; HttpOnly; SameSite=Strict";
  if (settings_.Tls()) cookie += "; Secure";
  SessionsChanged();
  AnswerLater(socket, {Status::SeeOther, {}, {}, {{"Location", "/"}, {"Set-Cookie", cookie}}});
}

WebServer::Reply WebServer::SignOut(const QHttpServerRequest& request) {
  if (users_.Users().empty()) return {Status::SeeOther, {}, {}, {{"Location", "/"}}};
  const WebSession* session = SessionOf(request);
  if (!session || !SameOrigin(request) ||
      !WebSessions::CsrfMatches(*session, FormField(Form(request.body()), "csrf"))) {
    return {Status::Forbidden, "text/plain", "Not signed in\n", {}};
  }
  std::string text = "Web: ";
  text += session->user;
  text += " signed out";
  const std::string token = CookieValue(request, CookieName()).toStdString();
  sessions_.SignOut(token);
  SessionsChanged();
  CloseLive([&](const Live& live) { return live.token == token; });
  log_(text);
  const QByteArray cookie = CookieName() + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict" +
                            (settings_.Tls() ? "; Secure" : "");
  return {Status::SeeOther, {}, {}, {{"Location", "/login"}, {"Set-Cookie", cookie}}};
}

void WebServer::Send(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply) {
  QHttpServerResponder responder = makeResponder(request, socket);
  responder.writeStatusLine(reply.status);
  for (const auto& [name, value] : kSecurityHeaders) responder.writeHeader(name, value);
  if (settings_.Tls()) responder.writeHeader(kHsts.first, kHsts.second);
  for (const auto& [name, value] : reply.headers) responder.writeHeader(name, value);
  if (!reply.type.isEmpty()) responder.writeHeader("Content-Type", reply.type);
  responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
  responder.writeBody(reply.body);
}

// The same answer written by hand: Qt's responder refers to the request it was made for, which is
// gone once the handler has returned. Nothing when the visitor has gone meanwhile.
void WebServer::AnswerLater(QTcpSocket* socket, const Reply& reply) const {
  if (socket == nullptr || socket->state() != QAbstractSocket::ConnectedState) return;
  const int status = static_cast<int>(reply.status);
  QByteArray bytes = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) + "\r\n";
  for (const auto& [name, value] : kSecurityHeaders) bytes += name + ": " + value + "\r\n";
  if (settings_.Tls()) bytes += kHsts.first + ": " + kHsts.second + "\r\n";
  for (const auto& [name, value] : reply.headers) bytes += name + ": " + value + "\r\n";
  if (!reply.type.isEmpty()) bytes += "Content-Type: " + reply.type + "\r\n";
  bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n";
  bytes += reply.body;
  socket->write(bytes);
}

}  // namespace kvortel
