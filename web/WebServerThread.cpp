/*
 * Keeps a WebServer on one thread for its whole life: making, starting and deleting it are jobs
 * run through host_, which lives there. The jobs capture locals by reference, so each must finish
 * before RunOnThreadOf returns.
 */
#include "web/WebServerThread.h"

#include "web/RunOnThreadOf.h"

namespace kvortel {

WebServerThread::WebServerThread(WebSettings settings, WebUsers users, WebServer::Log log,
                                 std::string historyFile)
    : host_(std::make_unique<QObject>()), historyFile_(std::move(historyFile)) {
  thread_.setObjectName(QStringLiteral("web"));
  thread_.start();
  host_->moveToThread(&thread_);
  RunOnThreadOf(host_.get(), [&] {
    server_ = std::make_unique<WebServer>(std::move(settings), std::move(users), std::move(log));
  });
}

bool WebServerThread::Start() {
  bool started = false;
  RunOnThreadOf(host_.get(), [&] {
    started = server_->Start();
    if (started) server_->SetHistoryFile(historyFile_);
  });
  return started;
}

WebServerThread::~WebServerThread() {
  // The server goes while its thread still runs; host_ only after it has ended.
  RunOnThreadOf(host_.get(), [this] { server_.reset(); });
  thread_.quit();
  thread_.wait();
  host_.reset();
}

}  // namespace kvortel
