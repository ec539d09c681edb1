#include "web/WebLiveClient.h"

#include <utility>

namespace kvortel {

WebLiveClient::WebLiveClient(std::unique_ptr<QWebSocket> socket, WebServer::Visitor visitor,
                             std::chrono::milliseconds pingInterval,
                             std::function<void(WebLiveClient&)> onEnd,
                             std::function<void(WebLiveClient&)> onRoom)
    : socket_(std::move(socket)), visitor_(std::move(visitor)) {
  QWebSocket* s = socket_.get();
  QObject::connect(s, &QWebSocket::disconnected, s, [this, onEnd = std::move(onEnd)] {
    if (std::exchange(ended_, true)) return;
    ping_.stop();
    onEnd(*this);
  });
  QObject::connect(s, &QWebSocket::bytesWritten, s, [this, onRoom = std::move(onRoom)] {
    if (HasRoom()) onRoom(*this);
  });
  QObject::connect(s, &QWebSocket::pong, s, [this] { ponged_ = true; });
  // A peer gone without a word, or one that stopped reading, answers no ping: it is let go
  // rather than kept, and written to, for good.
  ping_.setInterval(pingInterval);
  QObject::connect(&ping_, &QTimer::timeout, s, [this] {
    if (!std::exchange(ponged_, false)) {
      socket_->abort();
      return;
    }
    socket_->ping();
  });
  ping_.start();
}

WebLiveClient::~WebLiveClient() {
  // The socket may be in the middle of one of its own signals: it goes once the event loop is
  // back, and tells nobody here meanwhile.
  QWebSocket* socket = socket_.release();
  QObject::disconnect(socket, nullptr, nullptr, nullptr);
  if (socket->state() != QAbstractSocket::UnconnectedState) {
    socket->flush();
    socket->abort();
  }
  socket->deleteLater();
}

void WebLiveClient::Answer(const QString& message) {
  Send(message);
  if (socket_->bytesToWrite() > kMaxWaiting) socket_->abort();
}

void WebLiveClient::Close(const QString& reason) {
  socket_->close(QWebSocketProtocol::CloseCodeNormal, reason);
}

}  // namespace kvortel
