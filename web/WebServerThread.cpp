#include "web/WebServerThread.h"

#include "web/RunOnThreadOf.h"

namespace kvortel {

WebServerThread::WebServerThread() : host_(std::make_unique<QObject>()) {
  thread_.setObjectName(QStringLiteral("web"));
  thread_.start();
  host_->moveToThread(&thread_);
}

std::unique_ptr<WebServerThread> WebServerThread::Start(WebSettings settings, WebUsers users,
                                                        WebServer::Log log,
                                                        const std::string& historyFile) {
  std::unique_ptr<WebServerThread> made(new WebServerThread());
  bool started = false;
  RunOnThreadOf(made->host_.get(), [&] {
    made->server_ = std::make_unique<WebServer>(std::move(settings), std::move(users), log);
    started = made->server_->Start();
    if (started) made->server_->SetHistoryFile(historyFile);
  });
  if (!started) return nullptr;
  return made;
}

WebServerThread::~WebServerThread() {
  RunOnThreadOf(host_.get(), [this] { server_.reset(); });
  thread_.quit();
  thread_.wait();
  host_.reset();
}

}  // namespace kvortel
