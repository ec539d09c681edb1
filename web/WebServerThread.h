#pragma once

#include <QThread>
#include <memory>
#include <string>

#include "web/WebServer.h"

namespace kvortel {

// The web server on a thread of its own, so that accepting, TLS handshakes, HTTP and the pages'
// sockets never take the station's event loop: made, started and deleted on that thread.
class WebServerThread {
 public:
  // Makes the server there, not yet listening, so that its live side can be joined to it first.
  // `log` is called on the server's thread.
  WebServerThread(WebSettings settings, WebUsers users, WebServer::Log log,
                  std::string historyFile);
  WebServerThread(const WebServerThread&) = delete;
  WebServerThread& operator=(const WebServerThread&) = delete;
  ~WebServerThread();

  // Listens (WebServer::Start), on the server's thread; false when it cannot (the log says why).
  bool Start();
  // Lives on the server's thread: call it there (RunOnThreadOf), or keep to what it says is safe.
  WebServer& Server() { return *server_; }

 private:
  QThread thread_;
  std::unique_ptr<QObject> host_;  // on the thread: what jobs are run through
  std::unique_ptr<WebServer> server_;
  std::string historyFile_;
};

}  // namespace kvortel
