#pragma once

#include <QString>
#include <QTimer>
#include <QWebSocket>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Plan.h"
#include "station/Station.h"
#include "station/StationObserver.h"
#include "web/WebCommandRunner.h"
#include "web/WebLiveClient.h"
#include "web/WebPlanAssets.h"
#include "web/WebServer.h"

namespace kvortel {

// The web page's live side: one more observer of the station, which keeps the pages' live
// connections and sends them what the station does (web/Protocol.md), and runs their requests
// through the station. It renders the plan's pictures the server serves, at start and after each
// reload.
//
// Whatever a page does, it costs bounded memory: each stream of the station (record changes, log
// lines, ticks, the line, the caption, reloads) is numbered here, and a page keeps only how far
// it got in each. A page is sent more only while little waits on its socket; when it has room
// again it gets each changed record's newest state, the newest log lines (at most kLogKept, the
// rest counted as dropped) and the newest tick, line and caption. The station never waits for it.
class WebLive final : private StationObserver {
 public:
  static constexpr std::size_t kLogKept = 500;
  // The least time between two passes that write to the pages.
  static constexpr std::chrono::milliseconds kFlushGap{10};

  // Observes `station` and takes `server`'s live connections and plan routes until it goes;
  // both must outlive it.
  WebLive(Station& station, WebServer& server,
          std::chrono::milliseconds pingInterval = WebLiveClient::kPingInterval);
  WebLive(const WebLive&) = delete;
  WebLive& operator=(const WebLive&) = delete;
  ~WebLive() override;

  std::size_t ClientCount() const { return clients_.size(); }
  const WebPlanAssets& Assets() const { return assets_; }

 private:
  void FrameReceived(const TCMD& frame) override;
  void FrameSent(std::uint8_t address, std::string_view text) override;
  void LogLine(const std::string& line) override;
  void ModuleChanged(std::uint16_t position) override;
  void ObjectChanged(std::uint16_t position) override;
  void CaptionChanged(const std::string& cp1251) override;
  void SecondPassed() override;
  void LineStateChanged(StationLine::State state) override;
  void Reloaded() override;

  void Render();
  void Accept(std::unique_ptr<QWebSocket> socket, WebServer::Visitor visitor);
  void Request(WebLiveClient& client, const QString& message);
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

  Station& station_;
  WebServer& server_;
  const std::chrono::milliseconds pingInterval_;
  WebPlanAssets assets_;
  WebCommandRunner commands_;
  std::vector<std::unique_ptr<WebLiveClient>> clients_;
  QTimer flush_;
  std::chrono::steady_clock::time_point lastFlush_;
  Pass pass_;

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
  int phase_ = 0;                     // the blink phase, as the desktop's markers count it
  int framesIn_ = 0, framesOut_ = 0;  // of the last second
  int countIn_ = 0, countOut_ = 0;    // of this second so far
  std::uint64_t lineChanges_ = 0;
  std::uint64_t captionChanges_ = 0;
  QString caption_;
  std::uint64_t reloads_ = 0;
};

}  // namespace kvortel
