/*
 * Watches the station and gathers flag changes, events and per-minute traffic counts into one
 * batch, which goes to the writer once a second or as soon as it reaches its size limit. Observer
 * calls end in Look, AddEvent or Count, which fill the batch and let Appended check its size. The
 * writer's reports come back from its own thread through a list under a mutex and are told on the
 * station's thread. Start begins the recording with a look at the whole plan; the destructor hands
 * over what is left.
 */
#include "history/HistoryRecorder.h"

#include "core/Cp1251.h"
#include "core/Version.h"
#include "history/HistorySchema.h"

namespace kvortel {
namespace {

constexpr std::int64_t kMinuteMs = 60 * 1000;

}  // namespace

// Positions count from 1, so the tables of seen records have one slot more than the capacity and
// slot 0 stays unused.
HistoryRecorder::HistoryRecorder(Station& station, const HistorySettings& settings, Report report,
                                 HistoryWriter::Clock clock)
    : station_(station),
      report_(std::move(report)),
      clock_(clock ? clock : HistoryWriter::Clock(HistoryWriter::SystemClock)),
      modules_(ModuleTable::Capacity + 1),
      objects_(ObjectTable::Capacity + 1),
      writer_(
          settings.file, settings.days, [this](const std::string& text) { Deliver(text); }, clock) {
  timer_.setInterval(1000);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Flush(); });
  station_.AddObserver(*this);
}

HistoryRecorder::~HistoryRecorder() {
  // Comes first, so that no station call adds to the batch while it is being handed over.
  station_.RemoveObserver(*this);
  timer_.stop();
  if (started_) AddEvent("end", {});
  if (!batch_.Empty()) writer_.AddLast(std::move(batch_));
  writer_.Stop();
  // Reports still waiting are told here, since their queued calls may not run once context_ is
  // gone.
  DeliverReports();
}

void HistoryRecorder::Start() {
  started_ = true;
  std::string version = "Kvortel ";
  version += kProgramVersion;
  AddEvent("start", version);
  LookAtAll();
  Flush();
  timer_.start();
}

void HistoryRecorder::Flush() {
  // The file was opened anew (after a failure, or a new file at its path): every record's flags
  // go to it, and the store writes those that differ from what the file says.
  if (writer_.TakeWholeStateWanted()) {
    // Look skips a record that is known and unchanged; forgetting them all makes it add each one
    // again.
    for (Seen& seen : modules_) seen.known = false;
    for (Seen& seen : objects_) seen.known = false;
    restating_ = true;
    LookAtAll();
    restating_ = false;
  }
  if (batch_.Empty()) return;
  writer_.Add(std::move(batch_));
  // A move empties the lists but leaves the restated count, which must not carry over into the
  // next batch.
  batch_ = {};
}

void HistoryRecorder::FrameReceived(const TCMD& /*frame*/) {
  Count(&HistoryMinute::framesIn);
}

void HistoryRecorder::FrameSent(std::uint8_t /*address*/, std::string_view /*text*/) {
  Count(&HistoryMinute::framesOut);
}

void HistoryRecorder::ScriptsFailed() {
  Count(&HistoryMinute::scriptErrors);
}

void HistoryRecorder::ModuleChanged(std::uint16_t position) {
  if (position < 1 || position > station_.plan.ModuleCount) return;
  Look('M', position, station_.plan.Modules[position], modules_);
}

void HistoryRecorder::ObjectChanged(std::uint16_t position) {
  if (position < 1 || position > station_.plan.ObjectCount) return;
  Look('O', position, station_.plan.Objects[position], objects_);
}

void HistoryRecorder::Reloaded() {
  LookAtAll();
}

void HistoryRecorder::LineLost(const std::string& message) {
  lineLost_ = true;
  AddEvent("line lost", Cp1251ToUtf8(message));
}

void HistoryRecorder::LineStateChanged(StationLine::State state) {
  // An opening counts only after a loss, so the first one writes no event.
  if (state != StationLine::State::kOpen || !lineLost_) return;
  lineLost_ = false;
  AddEvent("line reopened", Cp1251ToUtf8(station_.line.Device()));
}

void HistoryRecorder::LookAtAll() {
  for (std::uint16_t position = 1; position <= station_.plan.ModuleCount; ++position) {
    ModuleChanged(position);
  }
  for (std::uint16_t position = 1; position <= station_.plan.ObjectCount; ++position) {
    ObjectChanged(position);
  }
}

// Only what differs from what this record last was: repaints come for many reasons.
template <typename Record>
void HistoryRecorder::Look(char kind, std::uint16_t position, const Record& record,
                           std::vector<Seen>& seen) {
  Seen& last = seen[position];
  const int flags = history_schema::FlagsOf(record);
  if (last.known && last.flags == flags && last.code == record.Code && last.name == record.Name) {
    return;
  }
  last = {true, record.Code, record.Name, flags};
  batch_.changes.push_back(
      {clock_(), {kind, position, record.Code, Cp1251ToUtf8(record.Name)}, flags});
  // Counted before Appended, which may hand the batch over with this change in it.
  if (restating_) ++batch_.restated;
  Appended();
}

void HistoryRecorder::AddEvent(const char* what, const std::string& detailUtf8) {
  batch_.events.push_back({clock_(), what, detailUtf8});
  Appended();
}

void HistoryRecorder::Count(std::int64_t HistoryMinute::*counter) {
  const std::int64_t now = clock_();
  // Rounds down to the start of the minute: 125,000 gives 120,000. After a flush the same minute
  // starts again from zero in the new batch.
  const std::int64_t minute = now - now % kMinuteMs;
  if (!batch_.minutes.empty() && batch_.minutes.back().minuteMs == minute) {
    ++(batch_.minutes.back().*counter);
    return;
  }
  batch_.minutes.push_back({minute, 0, 0, 0});
  ++(batch_.minutes.back().*counter);
  Appended();
}

void HistoryRecorder::Appended() {
  if (batch_.Size() >= kBatchLimit) Flush();
}

// On the writer's thread: kept, and told on the station's thread.
void HistoryRecorder::Deliver(const std::string& text) {
  {
    std::lock_guard lock(reportsMutex_);
    reports_.push_back(text);
  }
  QMetaObject::invokeMethod(
      &context_, [this] { DeliverReports(); }, Qt::QueuedConnection);
}

void HistoryRecorder::DeliverReports() {
  std::vector<std::string> reports;
  {
    std::lock_guard lock(reportsMutex_);
    // Swapped out under the lock and told without it, so a slow report_ does not hold up the
    // writer's thread.
    reports.swap(reports_);
  }
  for (const std::string& text : reports) {
    if (report_) report_(Utf8ToCp1251Lossy(text));
  }
}

}  // namespace kvortel
