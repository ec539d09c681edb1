#include "web/WebLive.h"

#include <QJsonArray>
#include <algorithm>
#include <exception>
#include <utility>

#include "core/Cp1251.h"
#include "web/WebCommands.h"
#include "web/WebLiveMessages.h"

namespace kvortel {
namespace {

QString Utf8(const std::string& cp1251) {
  return QString::fromStdString(Cp1251ToUtf8(cp1251));
}

QString Refusal(const QJsonValue& id, const char* text) {
  return ReplyMessage(id, {{"error", QString::fromUtf8(text)}});
}

}  // namespace

WebLive::WebLive(Station& station, WebServer& server, std::chrono::milliseconds pingInterval)
    : station_(station),
      server_(server),
      pingInterval_(pingInterval),
      assets_(station.plan, station.Options),
      commands_(station) {
  // One pass of the event loop gathers a burst (a frame's script switching ten records) into one
  // message, and a change after a quiet spell still reaches the pages at once; while the line is
  // busy, passes come at most every kFlushGap, so fifty pages are not written to per frame.
  flush_.setSingleShot(true);
  flush_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&flush_, &QTimer::timeout, &flush_, [this] { Flush(); });
  Render();
  server_.SetPlanAssets(&assets_);
  server_.SetLiveHandler([this](std::unique_ptr<QWebSocket> socket, WebServer::Visitor visitor) {
    Accept(std::move(socket), std::move(visitor));
  });
  station_.AddObserver(*this);
}

WebLive::~WebLive() {
  station_.RemoveObserver(*this);
  server_.SetLiveHandler(nullptr);
  server_.SetPlanAssets(nullptr);
  for (const auto& client : clients_) client->Close(QStringLiteral("the station stops"));
}

void WebLive::Render() {
  try {
    assets_.Render();
  } catch (const std::exception& error) {
    std::string text = "Web: ";
    text += error.what();
    station_.log.AppendLine(text);
  }
}

void WebLive::Accept(std::unique_ptr<QWebSocket> socket, WebServer::Visitor visitor) {
  auto client = std::make_unique<WebLiveClient>(
      std::move(socket), std::move(visitor), pingInterval_, [this](WebLiveClient&) { Schedule(); },
      [this](WebLiveClient& client) {
        if (Behind(client)) Schedule();
      });
  WebLiveClient* made = client.get();
  QWebSocket& s = made->Socket();
  QObject::connect(&s, &QWebSocket::textMessageReceived, &s,
                   [this, made](const QString& message) { Request(*made, message); });
  QObject::connect(&s, &QWebSocket::binaryMessageReceived, &s, [&s] {
    s.close(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("text only"));
  });
  clients_.push_back(std::move(client));
  Schedule();
}

void WebLive::Request(WebLiveClient& client, const QString& message) {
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
  const WebServer::Visitor& visitor = client.Visitor();
  client.Answer(
      ReplyMessage(parse.command->id, commands_.Run(*parse.command, visitor.user, visitor.role)));
}

void WebLive::FrameReceived(const TCMD& /*frame*/) {
  ++countIn_;
}

void WebLive::FrameSent(std::uint8_t /*address*/, std::string_view /*text*/) {
  ++countOut_;
}

void WebLive::LogLine(const std::string& line) {
  log_.push_back(Utf8(line));
  if (log_.size() > kLogKept) log_.pop_front();
  ++logLines_;
  Schedule();
}

void WebLive::ModuleChanged(std::uint16_t position) {
  Changed(true, position);
}

void WebLive::ObjectChanged(std::uint16_t position) {
  Changed(false, position);
}

void WebLive::Changed(bool module, std::uint16_t position) {
  const std::size_t capacity = module ? ModuleTable::Capacity : ObjectTable::Capacity;
  if (position < 1 || position > capacity) return;
  std::uint64_t& change = module ? moduleChange_[position] : objectChange_[position];
  if (change <= passChanges_) changedInPass_.emplace_back(module, position);
  change = ++changes_;
  Schedule();
}

void WebLive::CaptionChanged(const std::string& cp1251) {
  caption_ = Utf8(cp1251);
  ++captionChanges_;
  Schedule();
}

// As the desktop's blink pass counts it: 0 at start, so the first second shows phase 1.
void WebLive::SecondPassed() {
  phase_ = phase_ == 1 ? 0 : 1;
  framesIn_ = std::exchange(countIn_, 0);
  framesOut_ = std::exchange(countOut_, 0);
  ++ticks_;
  Schedule();
}

void WebLive::LineStateChanged(StationLine::State /*state*/) {
  ++lineChanges_;
  Schedule();
}

void WebLive::Reloaded() {
  Render();
  ++reloads_;
  Schedule();
}

void WebLive::Schedule() {
  if (flush_.isActive()) return;
  const auto since = std::chrono::steady_clock::now() - lastFlush_;
  flush_.start(since >= kFlushGap
                   ? std::chrono::milliseconds(0)
                   : std::chrono::ceil<std::chrono::milliseconds>(kFlushGap - since));
}

void WebLive::Flush() {
  lastFlush_ = std::chrono::steady_clock::now();
  std::erase_if(clients_, [](const auto& client) { return client->Ended(); });
  pass_ = {};
  for (const auto& client : clients_) Catch(*client);
  pass_ = {};
  changedInPass_.clear();
  passChanges_ = changes_;
  passLogLines_ = logLines_;
}

bool WebLive::Behind(const WebLiveClient& client) const {
  const WebLiveClient::Progress& p = client.progress;
  return !p.greeted || p.reloads != reloads_ || p.changes != changes_ || p.logLines != logLines_ ||
         p.ticks != ticks_ || p.lineChanges != lineChanges_ || p.captionChanges != captionChanges_;
}

void WebLive::Catch(WebLiveClient& client) {
  if (client.Ended() || !Behind(client) || !client.HasRoom()) return;
  WebLiveClient::Progress& p = client.progress;
  if (!p.greeted || p.reloads != reloads_) {
    if (p.greeted) {
      client.Send(ReloadMessage(assets_.Version()));
    } else {
      client.Send(HelloMessage(client.Visitor().user, client.Visitor().role));
    }
    if (!pass_.snapshot) pass_.snapshot = Snapshot();
    client.Send(*pass_.snapshot);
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
  if (p.lineChanges != lineChanges_ && client.HasRoom()) {
    if (!pass_.line) {
      pass_.line = LineMessage(station_.line.CurrentState(), Utf8(station_.line.Device()));
    }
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

QString WebLive::Snapshot() const {
  LiveSnapshot snapshot;
  snapshot.version = assets_.Version();
  snapshot.phase = phase_;
  snapshot.lineState = station_.line.CurrentState();
  snapshot.lineName = Utf8(station_.line.Device());
  snapshot.caption = caption_;
  snapshot.log = &log_;
  snapshot.framesIn = framesIn_;
  snapshot.framesOut = framesOut_;
  return SnapshotMessage(station_.plan, snapshot);
}

// The newest state of every record changed after change number `change`.
QString WebLive::StatesSince(std::uint64_t change) const {
  const Plan& plan = station_.plan;
  QJsonArray modules;
  QJsonArray objects;
  if (change == passChanges_) {
    for (const auto& [module, position] : changedInPass_) {
      if (module && position <= plan.ModuleCount) modules.append(ModuleState(plan, position));
      if (!module && position <= plan.ObjectCount) objects.append(ObjectState(plan, position));
    }
  } else {
    for (int i = 1; i <= plan.ModuleCount; ++i) {
      if (moduleChange_[static_cast<std::size_t>(i)] > change) {
        modules.append(ModuleState(plan, i));
      }
    }
    for (int i = 1; i <= plan.ObjectCount; ++i) {
      if (objectChange_[static_cast<std::size_t>(i)] > change) {
        objects.append(ObjectState(plan, i));
      }
    }
  }
  return StatesMessage(modules, objects);
}

// The lines after line number `line` that are still kept, and how many of them are not.
QString WebLive::LogSince(std::uint64_t line) const {
  const std::uint64_t oldest = logLines_ - log_.size();
  const std::uint64_t from = std::max(line, oldest);
  QJsonArray lines;
  for (std::uint64_t i = from; i < logLines_; ++i) lines.append(log_[i - oldest]);
  return LogMessage(lines, static_cast<qint64>(from - line));
}

}  // namespace kvortel
