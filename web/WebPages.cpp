/*
 * Turns the feed's news into messages for pages that read at different speeds. TakeNews() folds
 * the news into the state kept here, raises the counter of each stream that moved and schedules a
 * pass; Flush() then has Catch() compare each page's progress with those counters and send the
 * difference. Requests go the other way: Request() checks them and queues them to the station's
 * thread, and Answer() finds the page again by its number. The state has no lock, so only the
 * queued command may run on another thread.
 */
#include "web/WebPages.h"

#include <QJsonArray>
#include <algorithm>
#include <utility>

#include "web/WebCommands.h"
#include "web/WebLiveMessages.h"
#include "web/WebStationSide.h"

namespace kvortel {
namespace {

QString Refusal(const QJsonValue& id, const char* text) {
  return ReplyMessage(id, {{"error", QString::fromUtf8(text)}});
}

}  // namespace

WebPages::WebPages(WebServer& server, std::shared_ptr<WebLiveFeed> feed, WebStationSide* station,
                   std::chrono::milliseconds pingInterval)
    : server_(server), feed_(std::move(feed)), station_(station), pingInterval_(pingInterval) {
  // One pass of the event loop gathers a burst (a frame's script switching ten records) into one
  // message, and a change after a quiet spell still reaches the pages at once; while the line is
  // busy, passes come at most every kFlushGap, so fifty pages are not written to per frame.
  flush_.setSingleShot(true);
  flush_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&flush_, &QTimer::timeout, this, [this] { Flush(); });
  // Done before connections are let in, so that a plan already waiting in the feed is in place for
  // the first page. It starts flush_, so the timer must be set up by now.
  TakeNews();
  server_.SetLiveHandler([this](std::unique_ptr<QWebSocket> socket, WebServer::Visitor visitor) {
    Accept(std::move(socket), std::move(visitor));
  });
}

WebPages::~WebPages() {
  server_.SetLiveHandler(nullptr);
  server_.SetPlanFiles(std::nullopt);
  for (const Client& c : clients_) c.client->Close(QStringLiteral("the station stops"));
}

void WebPages::TakeNews() {
  WebLiveNews news = feed_->Take();
  if (news.whole) {
    WebLiveNews::Whole& whole = *news.whole;
    // The first is the start's; each after it a reload, which sends every page anew.
    if (version_ != 0) {
      ++reloads_;
      server_.ReadCertificateAgain();
    }
    version_ = whole.version;
    modules_ = std::move(whole.modules);
    objects_ = std::move(whole.objects);
    server_.SetPlanFiles(
        WebPlanFiles{whole.version, whole.planJson, whole.planPng, whole.spritesPng});
  }
  // Applied after the whole state, since these changes came later; the other way round, it would
  // overwrite them with older flags.
  for (const WebLiveNews::Change& change : news.changes) {
    std::vector<WebRecordFlags>& records = change.module ? modules_ : objects_;
    if (change.position >= records.size()) continue;
    records[change.position] = change.flags;
    Changed(change.module, change.position);
  }
  for (QString& line : news.log) {
    log_.push_back(std::move(line));
    if (log_.size() > kLogKept) log_.pop_front();
  }
  // Adds the lines told, not those received: 620 told with 500 kept raise it by 620. The feed and
  // log_ keep the same number of lines, so log_ stays an unbroken run of the newest.
  logLines_ += news.logLines;
  if (news.ticks > 0) {
    ticks_ += news.ticks;
    phase_ = news.phase;
    framesIn_ = news.framesIn;
    framesOut_ = news.framesOut;
  }
  if (news.line) {
    lineState_ = news.line->first;
    lineName_ = std::move(news.line->second);
    ++lineChanges_;
  }
  if (news.caption) {
    caption_ = std::move(*news.caption);
    ++captionChanges_;
  }
  Schedule();
}

void WebPages::Accept(std::unique_ptr<QWebSocket> socket, WebServer::Visitor visitor) {
  // An ended client is only scheduled for removal here: Flush() erases it later, outside the
  // client's own callback.
  auto client = std::make_unique<WebLiveClient>(
      std::move(socket), std::move(visitor), pingInterval_, [this](WebLiveClient&) { Schedule(); },
      [this](WebLiveClient& client) {
        if (Behind(client)) Schedule();
      });
  WebLiveClient* made = client.get();
  QWebSocket& s = made->Socket();
  // The captured pointer stays good while clients_ grows, because the client itself lives on the
  // heap and only its owner is moved.
  QObject::connect(&s, &QWebSocket::textMessageReceived, &s,
                   [this, made](const QString& message) { Request(*made, message); });
  QObject::connect(&s, &QWebSocket::binaryMessageReceived, &s, [&s] {
    s.close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("text only"));
  });
  // Numbers are not used twice, so a late reply cannot reach a page that came after the one that
  // asked.
  clients_.push_back({++clientsMade_, std::move(client)});
  Schedule();
}

// Checked here; run on the station's thread, whose reply comes back to the page by its number
// (it may have gone meanwhile).
void WebPages::Request(WebLiveClient& client, const QString& message) {
  const WebCommandParse parse = ParseWebCommand(message.toUtf8());
  if (!parse.command) {
    client.Answer(ReplyMessage(parse.id, {{"error", QString::fromStdString(parse.error)}}));
    return;
  }
  if (!client.Visitor().signedIn()) {
    client.Answer(Refusal(parse.id, "Сеанс окончен: войдите снова"));
    client.Close(QStringLiteral("signed out"));
    return;
  }
  const auto found = std::find_if(clients_.begin(), clients_.end(),
                                  [&](const Client& c) { return c.client.get() == &client; });
  if (found == clients_.end()) return;
  // Takes copies of the command, user and role, because the client may be gone by the time the
  // station's thread runs this.
  QMetaObject::invokeMethod(
      station_,
      [station = station_, pages = this, id = found->id, command = *parse.command,
       user = client.Visitor().user, role = client.Visitor().role] {
        const QString reply = ReplyMessage(command.id, station->Run(command, user, role));
        // The pages are deleted by a blocking call from the station's thread, never while this
        // runs; a reply still queued when they go is dropped with them.
        QMetaObject::invokeMethod(
            pages, [pages, id, reply] { pages->Answer(id, reply); }, Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
}

void WebPages::Answer(std::uint64_t client, const QString& reply) {
  const auto found = std::find_if(clients_.begin(), clients_.end(),
                                  [&](const Client& c) { return c.id == client; });
  if (found != clients_.end() && !found->client->Ended()) found->client->Answer(reply);
}

void WebPages::Changed(bool module, std::uint16_t position) {
  std::uint64_t& change = module ? moduleChange_[position] : objectChange_[position];
  // Lists a record once per pass. With passChanges_ at 40, a record last changed at 38 is listed
  // and numbered 41; if it changes again, 41 is above 40, so it is only renumbered to 42.
  if (change <= passChanges_) changedInPass_.emplace_back(module, position);
  change = ++changes_;
}

void WebPages::Schedule() {
  if (flush_.isActive()) return;
  const auto since = std::chrono::steady_clock::now() - lastFlush_;
  // Rounded up so that the pass does not come inside the gap: 3.6 ms after the last one, the
  // remaining 6.4 ms become 7.
  flush_.start(since >= kFlushGap
                   ? std::chrono::milliseconds(0)
                   : std::chrono::ceil<std::chrono::milliseconds>(kFlushGap - since));
}

void WebPages::Flush() {
  lastFlush_ = std::chrono::steady_clock::now();
  std::erase_if(clients_, [](const Client& c) { return c.client->Ended(); });
  pass_ = {};
  for (const Client& c : clients_) Catch(*c.client);
  // The shared texts hold for this pass only. The marks below move on after the pages were served,
  // since Catch() compares with the old ones; a page skipped for want of room is then behind them
  // and gets messages of its own later.
  pass_ = {};
  changedInPass_.clear();
  passChanges_ = changes_;
  passLogLines_ = logLines_;
}

bool WebPages::Behind(const WebLiveClient& client) const {
  const WebLiveClient::Progress& p = client.progress;
  return !p.greeted || p.reloads != reloads_ || p.changes != changes_ || p.logLines != logLines_ ||
         p.ticks != ticks_ || p.lineChanges != lineChanges_ || p.captionChanges != captionChanges_;
}

void WebPages::Catch(WebLiveClient& client) {
  if (client.Ended() || !Behind(client) || !client.HasRoom()) return;
  WebLiveClient::Progress& p = client.progress;
  if (!p.greeted || p.reloads != reloads_) {
    if (p.greeted) {
      client.Send(ReloadMessage(version_));
    } else {
      client.Send(HelloMessage(client.Visitor().user, client.Visitor().role));
    }
    if (!pass_.snapshot) pass_.snapshot = Snapshot();
    client.Send(*pass_.snapshot);
    // The snapshot holds the newest of every stream, so the page counts as caught up in all of
    // them and needs no further message.
    p = {true, reloads_, changes_, logLines_, ticks_, lineChanges_, captionChanges_};
    return;
  }
  // Pages in step share one message per stream; one that fell behind gets its own.
  if (p.changes != changes_ && client.HasRoom()) {
    if (p.changes != passChanges_) {
      client.Send(StatesSince(p.changes));
    } else {
      if (!pass_.states) pass_.states = StatesSince(p.changes);
      client.Send(*pass_.states);
    }
    // Moved only once the message was sent; a stream left out for want of room stays behind and is
    // tried again in a later pass.
    p.changes = changes_;
  }
  if (p.logLines != logLines_ && client.HasRoom()) {
    if (p.logLines != passLogLines_) {
      client.Send(LogSince(p.logLines));
    } else {
      if (!pass_.log) pass_.log = LogSince(p.logLines);
      client.Send(*pass_.log);
    }
    p.logLines = logLines_;
  }
  // The line, caption and tick messages carry the newest state and not a difference, so even a
  // page that fell behind can share them.
  if (p.lineChanges != lineChanges_ && client.HasRoom()) {
    if (!pass_.line) pass_.line = LineMessage(lineState_, lineName_);
    client.Send(*pass_.line);
    p.lineChanges = lineChanges_;
  }
  if (p.captionChanges != captionChanges_ && client.HasRoom()) {
    if (!pass_.caption) pass_.caption = CaptionMessage(caption_);
    client.Send(*pass_.caption);
    p.captionChanges = captionChanges_;
  }
  if (p.ticks != ticks_ && client.HasRoom()) {
    if (!pass_.tick) pass_.tick = TickMessage(phase_, framesIn_, framesOut_);
    client.Send(*pass_.tick);
    p.ticks = ticks_;
  }
}

QString WebPages::Snapshot() const {
  LiveSnapshot snapshot;
  snapshot.version = version_;
  snapshot.phase = phase_;
  snapshot.lineState = lineState_;
  snapshot.lineName = lineName_;
  snapshot.caption = caption_;
  snapshot.log = &log_;
  snapshot.modules = &modules_;
  snapshot.objects = &objects_;
  snapshot.framesIn = framesIn_;
  snapshot.framesOut = framesOut_;
  return SnapshotMessage(snapshot);
}

QJsonArray WebPages::RecordState(bool module, int position) const {
  return kvortel::RecordState(position,
                              (module ? modules_ : objects_)[static_cast<std::size_t>(position)]);
}

// The newest state of every record changed after change number `change`.
QString WebPages::StatesSince(std::uint64_t change) const {
  const auto count = [](const std::vector<WebRecordFlags>& records) {
    return records.empty() ? 0 : static_cast<int>(records.size()) - 1;
  };
  const int moduleCount = count(modules_);
  const int objectCount = count(objects_);
  QJsonArray modules;
  QJsonArray objects;
  // A page in step needs just the listed records; for another page all positions are scanned. A
  // page at change 37 with changes_ at 42 gets the records whose last change is numbered 38 to 42,
  // each once.
  if (change == passChanges_) {
    for (const auto& [module, position] : changedInPass_) {
      // The bound keeps a position listed before a reload from indexing past a table that has
      // become shorter.
      if (module && position <= moduleCount) modules.append(RecordState(true, position));
      if (!module && position <= objectCount) objects.append(RecordState(false, position));
    }
  } else {
    for (int i = 1; i <= moduleCount; ++i) {
      if (moduleChange_[static_cast<std::size_t>(i)] > change) {
        modules.append(RecordState(true, i));
      }
    }
    for (int i = 1; i <= objectCount; ++i) {
      if (objectChange_[static_cast<std::size_t>(i)] > change) {
        objects.append(RecordState(false, i));
      }
    }
  }
  return StatesMessage(modules, objects);
}

// The lines after line number `line` that are still kept, and how many of them are not.
QString WebPages::LogSince(std::uint64_t line) const {
  // With 1200 lines so far and 500 kept, oldest is 700. A page at 650 gets the lines from 700 on
  // and 50 dropped; a page at 1190 gets the last 10, from log_[490], and 0 dropped.
  const std::uint64_t oldest = logLines_ - log_.size();
  const std::uint64_t from = std::max(line, oldest);
  QJsonArray lines;
  for (std::uint64_t i = from; i < logLines_; ++i) lines.append(log_[i - oldest]);
  return LogMessage(lines, static_cast<qint64>(from - line));
}

}  // namespace kvortel
