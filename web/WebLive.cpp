#include "web/WebLive.h"

#include "web/RunOnThreadOf.h"
#include "web/WebLiveFeed.h"
#include "web/WebPages.h"
#include "web/WebStationSide.h"

namespace kvortel {

WebLive::WebLive(Station& station, WebServer& server, std::chrono::milliseconds pingInterval)
    : server_(server),
      feed_(std::make_shared<WebLiveFeed>()),
      station_(std::make_unique<WebStationSide>(station, feed_)) {
  RunOnThreadOf(&server_,
                [&] { pages_ = new WebPages(server_, feed_, station_.get(), pingInterval); });
  WebPages* pages = pages_;
  feed_->SetWake([pages] {
    QMetaObject::invokeMethod(
        pages, [pages] { pages->TakeNews(); }, Qt::QueuedConnection);
  });
}

// The pages first, while the station's side still takes their requests; nothing runs on the
// station's thread between the two, so no reply is queued to pages that have gone.
WebLive::~WebLive() {
  feed_->SetWake(nullptr);
  RunOnThreadOf(&server_, [this] { delete pages_; });
  station_.reset();
}

std::size_t WebLive::ClientCount() const {
  std::size_t count = 0;
  RunOnThreadOf(&server_, [&] { count = pages_->ClientCount(); });
  return count;
}

const WebPlanAssets& WebLive::Assets() const {
  return station_->Assets();
}

}  // namespace kvortel
