#pragma once

#include <chrono>
#include <cstddef>
#include <memory>

#include "station/Station.h"
#include "web/WebLiveClient.h"
#include "web/WebPlanAssets.h"
#include "web/WebServer.h"

namespace kvortel {

class WebLiveFeed;
class WebPages;
class WebStationSide;

// The web page's live side, in its two halves: the station's (an observer on the station's thread,
// which runs the pages' requests) and the pages' (on the server's thread, wherever that is),
// joined by a feed of news one way and queued requests and replies the other. Made and destroyed
// on the station's thread.
class WebLive {
 public:
  static constexpr std::size_t kLogKept = 500;

  // Observes `station` and takes `server`'s live connections and plan routes until it goes;
  // both must outlive it.
  WebLive(Station& station, WebServer& server,
          std::chrono::milliseconds pingInterval = WebLiveClient::kPingInterval);
  WebLive(const WebLive&) = delete;
  WebLive& operator=(const WebLive&) = delete;
  ~WebLive();

  // Asked of the server's thread.
  std::size_t ClientCount() const;
  const WebPlanAssets& Assets() const;

 private:
  WebServer& server_;
  std::shared_ptr<WebLiveFeed> feed_;
  std::unique_ptr<WebStationSide> station_;
  WebPages* pages_ = nullptr;  // lives, and is deleted, on the server's thread
};

}  // namespace kvortel
