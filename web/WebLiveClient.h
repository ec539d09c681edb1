#pragma once

#include <QString>
#include <QTimer>
#include <QWebSocket>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "web/WebServer.h"

namespace kvortel {

// One page's live connection: its socket, whose it is, and how far it has got in each of the
// station's streams. Nothing else is kept for it, so a page that stops reading costs no more
// memory than one that reads: what it missed is read from the station when it has room again.
class WebLiveClient {
 public:
  // Sent only while less than this waits to be written; more waits for the page to read.
  static constexpr qint64 kRoom = 64 * 1024;
  // Answers go out whatever waits; a page that asks and asks without reading is hung up on here.
  static constexpr qint64 kMaxWaiting = 1024 * 1024;
  static constexpr std::chrono::milliseconds kPingInterval = std::chrono::seconds(30);

  // `onEnd` is called once, when the connection has ended (the client must not be destroyed
  // within it); `onRoom` when written data has made room.
  WebLiveClient(std::unique_ptr<QWebSocket> socket, WebServer::Visitor visitor,
                std::chrono::milliseconds pingInterval, std::function<void(WebLiveClient&)> onEnd,
                std::function<void(WebLiveClient&)> onRoom);
  WebLiveClient(const WebLiveClient&) = delete;
  WebLiveClient& operator=(const WebLiveClient&) = delete;
  ~WebLiveClient();

  bool HasRoom() const { return socket_->bytesToWrite() < kRoom; }
  void Send(const QString& message) { socket_->sendTextMessage(message); }
  // An answer, sent whatever waits.
  void Answer(const QString& message);
  void Close(const QString& reason);
  bool Ended() const { return ended_; }

  QWebSocket& Socket() { return *socket_; }
  const WebServer::Visitor& Visitor() const { return visitor_; }

  // The stream counters of the station (WebLive's) this page has been given up to.
  struct Progress {
    bool greeted = false;
    std::uint64_t reloads = 0;
    std::uint64_t changes = 0;
    std::uint64_t logLines = 0;
    std::uint64_t ticks = 0;
    std::uint64_t lineChanges = 0;
    std::uint64_t captionChanges = 0;
  };
  Progress progress;

 private:
  std::unique_ptr<QWebSocket> socket_;
  WebServer::Visitor visitor_;
  QTimer ping_;
  bool ponged_ = true;
  bool ended_ = false;
};

}  // namespace kvortel
