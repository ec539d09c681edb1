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
  // Nothing when the server cannot start (it has told the log why). `log` is called on the
  // server's thread.
  static std::unique_ptr<WebServerThread> Start(WebSettings settings, WebUsers users,
                                                WebServer::Log log, const std::string& historyFile);
  WebServerThread(const WebServerThread&) = delete;
  WebServerThread& operator=(const WebServerThread&) = delete;
  ~WebServerThread();

  // Lives on the server's thread: call it there (RunOnThreadOf), or keep to what it says is safe.
  WebServer& Server() { return *server_; }

 private:
  WebServerThread();

  QThread thread_;
  std::unique_ptr<QObject> host_;  // on the thread: what jobs are run through
  std::unique_ptr<WebServer> server_;
};

}  // namespace kvortel
