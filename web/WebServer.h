#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QPointer>
#include <chrono>
#include <functional>
#include <string>

#include "web/WebSessions.h"
#include "web/WebSettings.h"
#include "web/WebUsers.h"

class QTcpServer;

namespace kvortel {

// The web page's HTTP server in the station's event loop: the static page, sign-in and sign-out.
// Every answer carries the headers that keep the page from being framed, sniffed or leaking its
// address; a request larger than the limits is refused before it fills memory.
class WebServer final : public QAbstractHttpServer {
 public:
  // Where the server tells the operator what it does (CP1251 lines of the station's log).
  using Log = std::function<void(const std::string&)>;

  static constexpr qint64 kMaxBody = 16 * 1024;
  static constexpr qint64 kMaxHead = 16 * 1024;  // request line and headers
  static constexpr int kMaxConnections = 64;
  // The time a connection has for a request, from its opening or its last answer.
  static constexpr std::chrono::milliseconds kAnswerDeadline = std::chrono::seconds(30);

  WebServer(WebSettings settings, WebUsers users, Log log, QObject* parent = nullptr);
  ~WebServer() override;

  // Listens on the settings' address (port 0: any free one). Logs "Web: URL" or, once, why the
  // page cannot be served; the caller goes on without it then.
  bool Start();
  void SetAnswerDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }
  // The address listened on, with the port in use; empty before a successful Start().
  const std::string& Url() const { return url_; }
  quint16 Port() const;

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  struct Reply;
  const WebSession* SessionOf(const QHttpServerRequest& request);
  bool SameOrigin(const QHttpServerRequest& request) const;
  Reply Route(const QHttpServerRequest& request);
  Reply Page(const WebSession* session) const;
  Reply LoginForm(const QByteArray& problem, int status) const;
  Reply SignIn(const QHttpServerRequest& request);
  Reply SignOut(const QHttpServerRequest& request);
  void Send(const QHttpServerRequest& request, QTcpSocket* socket, const Reply& reply);
  QByteArray CookieName() const;

  WebSettings settings_;
  WebUsers users_;
  Log log_;
  WebSessions sessions_;
  // Without users the page is only served to this machine, and its visitor is the operator.
  const WebSession localOperator_;
  std::string warning_;  // shown on the sign-in page too
  std::string url_;
  std::chrono::milliseconds deadline_ = kAnswerDeadline;
  QPointer<QTcpServer> server_;
};

}  // namespace kvortel
