#pragma once

#include <QJsonObject>
#include <QObject>
#include <memory>
#include <string>

#include "station/Station.h"
#include "station/StationObserver.h"
#include "web/WebCommandRunner.h"
#include "web/WebLiveFeed.h"
#include "web/WebPlanAssets.h"

namespace kvortel {

// The web page's part on the station's thread, and all of it that touches the station: one more
// observer, which hands what the station does to the feed, draws the plan's pictures at start and
// after each reload, and runs the pages' requests when they come (queued to this object). The
// server and the pages live on a thread of their own and never reach the station otherwise.
class WebStationSide final : public QObject, private StationObserver {
 public:
  WebStationSide(Station& station, std::shared_ptr<WebLiveFeed> feed);
  ~WebStationSide() override;
  WebStationSide(const WebStationSide&) = delete;
  WebStationSide& operator=(const WebStationSide&) = delete;

  // A request of a page, with the reply's fields or its error (UTF-8); on this object's thread.
  QJsonObject Run(const WebCommand& command, const std::string& user, WebRole role) {
    return commands_.Run(command, user, role);
  }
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

  // Draws the plan and tells the feed every record's state with it.
  void TellWhole();
  void TellLine();

  Station& station_;
  std::shared_ptr<WebLiveFeed> feed_;
  WebPlanAssets assets_;
  WebCommandRunner commands_;
  int phase_ = 0;                   // the blink phase, as the desktop's markers count it
  int countIn_ = 0, countOut_ = 0;  // frames of this second so far
};

}  // namespace kvortel
