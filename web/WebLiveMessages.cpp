/*
 * Builds the texts sent to a page. The message builders gather their fields in a JSON object and
 * pass it to LiveMessage(), which puts the kind in front; RecordState(), LineStateName() and Fps()
 * supply parts that go inside the messages. Nothing is kept between calls, so a text depends on
 * its arguments alone.
 */
#include "web/WebLiveMessages.h"

#include <QJsonDocument>

namespace kvortel {
namespace {

QJsonObject Fps(int framesIn, int framesOut) {
  return {{"in", framesIn}, {"out", framesOut}};
}

}  // namespace

QString LiveMessage(const char* t, const QJsonObject& fields) {
  // QJsonObject sorts its keys; the kind goes in front of them by hand.
  const QByteArray rest = QJsonDocument(fields).toJson(QJsonDocument::Compact);
  // The kind is copied in as it is, so it must need no JSON escaping, and the fields must not
  // include one named t, or the key would stand twice.
  QByteArray message = "{\"t\":\"";
  message += t;
  message += '"';
  // An empty object is the two characters {}, so only a longer one has fields to join:
  // {"text":"A"} loses its first brace and becomes {"t":"caption","text":"A"}.
  if (rest.size() > 2)
    message += ',' + rest.mid(1);
  else
    message += '}';
  return QString::fromUtf8(message);
}

// A record at position 7 that is on and has a warning gives [7,1,0,1].
QJsonArray RecordState(int position, const WebRecordFlags& flags) {
  return {position, flags.on ? 1 : 0, flags.error ? 1 : 0, flags.warning ? 1 : 0};
}

const char* LineStateName(StationLine::State state) {
  switch (state) {
    case StationLine::State::kOpen:
      return "open";
    case StationLine::State::kReconnecting:
      return "reconnecting";
    case StationLine::State::kClosed:
      // Leaves the switch for the return below, which also answers for a value outside the enum.
      break;
  }
  return "closed";
}

QString SnapshotMessage(const LiveSnapshot& snapshot) {
  const auto states = [](const std::vector<WebRecordFlags>* records) {
    QJsonArray array;
    if (records == nullptr) return array;
    // Starts at 1 to skip the unused entry; an empty table gives an empty array, as a null one
    // does.
    for (std::size_t i = 1; i < records->size(); ++i) {
      array.append(RecordState(static_cast<int>(i), (*records)[i]));
    }
    return array;
  };
  const QJsonArray modules = states(snapshot.modules);
  const QJsonArray objects = states(snapshot.objects);
  QJsonArray log;
  if (snapshot.log) {
    for (const QString& line : *snapshot.log) log.append(line);
  }
  return LiveMessage("snapshot", {{"version", snapshot.version},
                                  {"phase", snapshot.phase},
                                  {"line", QJsonObject{{"state", LineStateName(snapshot.lineState)},
                                                       {"name", snapshot.lineName}}},
                                  {"caption", snapshot.caption},
                                  {"modules", modules},
                                  {"objects", objects},
                                  {"log", log},
                                  {"fps", Fps(snapshot.framesIn, snapshot.framesOut)}});
}

QString HelloMessage(const std::string& user, WebRole role) {
  return LiveMessage("hello",
                     {{"user", QString::fromStdString(user)}, {"role", WebRoleName(role)}});
}

QString StatesMessage(const QJsonArray& modules, const QJsonArray& objects) {
  return LiveMessage("states", {{"modules", modules}, {"objects", objects}});
}

QString TickMessage(int phase, int framesIn, int framesOut) {
  return LiveMessage("tick", {{"phase", phase}, {"fps", Fps(framesIn, framesOut)}});
}

QString LogMessage(const QJsonArray& lines, qint64 dropped) {
  return LiveMessage("log", {{"lines", lines}, {"dropped", dropped}});
}

QString LineMessage(StationLine::State state, const QString& name) {
  return LiveMessage("line", {{"state", LineStateName(state)}, {"name", name}});
}

QString CaptionMessage(const QString& text) {
  return LiveMessage("caption", {{"text", text}});
}

QString ReloadMessage(int version) {
  return LiveMessage("reload", {{"version", version}});
}

QString ReplyMessage(const QJsonValue& id, const QJsonObject& fields) {
  QJsonObject reply = fields;
  // Inserted last, so that the request's id wins over a field of that name.
  reply.insert("id", id);
  return LiveMessage("reply", reply);
}

}  // namespace kvortel
