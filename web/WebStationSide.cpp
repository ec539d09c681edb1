/*
 * Passes the station's events on to the web feed, with text turned from CP1251 into UTF-8. The
 * feed first gets the whole plan and the line's state, at construction and again after a reload,
 * and single changes in between. Frames are only counted as they come; the counts leave with the
 * tick of each second.
 */
#include "web/WebStationSide.h"

#include <exception>
#include <utility>

#include "core/Cp1251.h"

namespace kvortel {
namespace {

QString Utf8(const std::string& cp1251) {
  return QString::fromStdString(Cp1251ToUtf8(cp1251));
}

// A template, because it serves both the plan's modules and its objects, which need only share
// these three fields.
template <class Record>
WebRecordFlags Flags(const Record& record) {
  return {record.On, record.Error, record.Warning};
}

}  // namespace

WebStationSide::WebStationSide(Station& station, std::shared_ptr<WebLiveFeed> feed)
    : station_(station),
      feed_(std::move(feed)),
      assets_(station.plan, station.Options),
      commands_(station) {
  TellWhole();
  TellLine();
  // Registered last, so the feed has the whole state before any change arrives. If TellWhole
  // throws, the destructor does not run, and no registration is left behind.
  station_.AddObserver(*this);
}

WebStationSide::~WebStationSide() {
  station_.RemoveObserver(*this);
}

void WebStationSide::TellWhole() {
  try {
    // A failed drawing is logged and goes no further: the records' states below are still sent,
    // with whatever the assets hold.
    assets_.Render();
  } catch (const std::exception& error) {
    std::string text = "Web: ";
    text += error.what();
    station_.log.AppendLine(text);
  }
  const Plan& plan = station_.plan;
  WebLiveNews::Whole whole;
  whole.version = assets_.Version();
  whole.planJson = assets_.PlanJson();
  whole.planPng = assets_.PlanPng();
  whole.spritesPng = assets_.SpritesPng();
  // Positions count from 1, so slot 0 stays at its default: 3 modules make 4 entries, of which 1
  // to 3 are filled.
  whole.modules.resize(plan.ModuleCount + 1U);
  for (std::size_t i = 1; i < whole.modules.size(); ++i) whole.modules[i] = Flags(plan.Modules[i]);
  whole.objects.resize(plan.ObjectCount + 1U);
  for (std::size_t i = 1; i < whole.objects.size(); ++i) whole.objects[i] = Flags(plan.Objects[i]);
  feed_->Whole(std::move(whole));
}

void WebStationSide::TellLine() {
  feed_->Line(station_.line.CurrentState(), Utf8(station_.line.Device()));
}

void WebStationSide::FrameReceived(const TCMD& /*frame*/) {
  ++countIn_;
}

void WebStationSide::FrameSent(std::uint8_t /*address*/, std::string_view /*text*/) {
  ++countOut_;
}

void WebStationSide::LogLine(const std::string& line) {
  feed_->Log(Utf8(line));
}

void WebStationSide::ModuleChanged(std::uint16_t position) {
  // Position 0 or one past the count names no record and would index outside the plan's used
  // range.
  if (position < 1 || position > station_.plan.ModuleCount) return;
  // The first argument tells the feed which kind of record it is: true for a module, false for an
  // object.
  feed_->Changed(true, position, Flags(station_.plan.Modules[position]));
}

void WebStationSide::ObjectChanged(std::uint16_t position) {
  if (position < 1 || position > station_.plan.ObjectCount) return;
  feed_->Changed(false, position, Flags(station_.plan.Objects[position]));
}

void WebStationSide::CaptionChanged(const std::string& cp1251) {
  feed_->Caption(Utf8(cp1251));
}

// As the desktop's blink pass counts it: 0 at start, so the first second shows phase 1.
void WebStationSide::SecondPassed() {
  phase_ = phase_ == 1 ? 0 : 1;
  // Each count is read and set back to 0 in one step, so a tick carries only the frames since the
  // one before.
  feed_->Tick(phase_, std::exchange(countIn_, 0), std::exchange(countOut_, 0));
}

void WebStationSide::LineStateChanged(StationLine::State /*state*/) {
  TellLine();
}

void WebStationSide::Reloaded() {
  TellWhole();
  TellLine();
}

}  // namespace kvortel
