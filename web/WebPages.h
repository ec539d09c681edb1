#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QWebSocket>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "core/Plan.h"
#include "web/WebLiveClient.h"
#include "web/WebLiveFeed.h"
#include "web/WebServer.h"

namespace kvortel {

class WebStationSide;

// The pages' live connections, on the web server's thread: sends them what the station does
// (web/Protocol.md) from the feed, and hands their requests to the station's side, whose replies
// come back queued. Never touches the station.
//
// Whatever a page does, it costs bounded memory: each stream of the station (record changes, log
// lines, ticks, the line, the caption, reloads) is numbered here, and a page keeps only how far
// it got in each. A page is sent more only while little waits on its socket; when it has room
// again it gets each changed record's newest state, the newest log lines (at most kLogKept, the
// rest counted as dropped) and the newest tick, line and caption. The station never waits for it.
class WebPages final : public QObject {
 public:
  static constexpr std::size_t kLogKept = WebLiveNews::kLogKept;
  // The least time between two passes that write to the pages.
  static constexpr std::chrono::milliseconds kFlushGap{10};

  // Made on `server`'s thread; takes its live connections and serves the plan's files through it.
  // `station` is where requests run: they are queued to it, never called here.
  WebPages(WebServer& server, std::shared_ptr<WebLiveFeed> feed, WebStationSide* station,
           std::chrono::milliseconds pingInterval);
  ~WebPages() override;
  WebPages(const WebPages&) = delete;
  WebPages& operator=(const WebPages&) = delete;

  std::size_t ClientCount() const { return clients_.size(); }
  // Takes the feed's news; called (queued) when news have come.
  void TakeNews();

 private:
  void Accept(std::unique_ptr<QWebSocket> socket, WebServer::Visitor visitor);
  void Request(WebLiveClient& client, const QString& message);
  void Answer(std::uint64_t client, const QString& reply);
  void Changed(bool module, std::uint16_t position);
  void Schedule();
  // Sends each page what it lacks, as far as its room goes.
  void Flush();
  void Catch(WebLiveClient& client);
  bool Behind(const WebLiveClient& client) const;

  // The messages of one pass of Flush(), made at first need and sent to every page in step.
  struct Pass {
    std::optional<QString> snapshot, states, log, tick, line, caption;
  };
  QString Snapshot() const;
  QString StatesSince(std::uint64_t change) const;
  QString LogSince(std::uint64_t line) const;
  QJsonArray RecordState(bool module, int position) const;

  WebServer& server_;
  std::shared_ptr<WebLiveFeed> feed_;
  WebStationSide* station_;
  const std::chrono::milliseconds pingInterval_;
  struct Client {
    std::uint64_t id;
    std::unique_ptr<WebLiveClient> client;
  };
  std::vector<Client> clients_;
  std::uint64_t clientsMade_ = 0;
  QTimer flush_;
  std::chrono::steady_clock::time_point lastFlush_;
  Pass pass_;

  // What the pages show, as the feed told it.
  int version_ = 0;
  std::vector<WebRecordFlags> modules_, objects_;  // by position; [0] unused
  StationLine::State lineState_ = StationLine::State::kClosed;
  QString lineName_;
  QString caption_;
  int phase_ = 0;
  int framesIn_ = 0, framesOut_ = 0;  // of the last second

  // The streams. Record changes are numbered; each record keeps the number of its last change,
  // and the records changed since the last pass are listed for the pages in step.
  std::uint64_t changes_ = 0;
  std::uint64_t passChanges_ = 0;  // changes_ at the end of the last pass
  std::array<std::uint64_t, ModuleTable::Capacity + 1> moduleChange_{};
  std::array<std::uint64_t, ObjectTable::Capacity + 1> objectChange_{};
  std::vector<std::pair<bool, std::uint16_t>> changedInPass_;  // (module, position)
  std::deque<QString> log_;                                    // the newest kLogKept lines, UTF-8
  std::uint64_t logLines_ = 0;  // lines so far; log_ holds the last log_.size() of them
  std::uint64_t passLogLines_ = 0;
  std::uint64_t ticks_ = 0;
  std::uint64_t lineChanges_ = 0;
  std::uint64_t captionChanges_ = 0;
  std::uint64_t reloads_ = 0;
};

}  // namespace kvortel
