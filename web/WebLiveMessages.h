#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <deque>
#include <string>
#include <vector>

#include "link/StationLine.h"
#include "web/WebLiveFeed.h"
#include "web/WebUsers.h"

namespace kvortel {

// The messages of the live connection (web/Protocol.md), as JSON text: one object each, its kind
// `t` first, so that a reader can tell a message by its start.

// A message of kind `t` with these fields.
QString LiveMessage(const char* t, const QJsonObject& fields);

// [pos, on, error, warning] of one record, flags as 0 or 1.
QJsonArray RecordState(int position, const WebRecordFlags& flags);

// "open", "closed", "reconnecting"
const char* LineStateName(StationLine::State state);

struct LiveSnapshot {
  int version = 0;
  int phase = 0;
  StationLine::State lineState = StationLine::State::kClosed;
  QString lineName;
  QString caption;
  const std::deque<QString>* log = nullptr;
  // Every record's state by position ([0] unused).
  const std::vector<WebRecordFlags>* modules = nullptr;
  const std::vector<WebRecordFlags>* objects = nullptr;
  int framesIn = 0;
  int framesOut = 0;
};
// Everything a page shows: every record's state, the newest log lines, the line and the caption.
QString SnapshotMessage(const LiveSnapshot& snapshot);

QString HelloMessage(const std::string& user, WebRole role);
QString StatesMessage(const QJsonArray& modules, const QJsonArray& objects);
QString TickMessage(int phase, int framesIn, int framesOut);
QString LogMessage(const QJsonArray& lines, qint64 dropped);
QString LineMessage(StationLine::State state, const QString& name);
QString CaptionMessage(const QString& text);
QString ReloadMessage(int version);
// The answer to the request of `id`: these fields, or an error text.
QString ReplyMessage(const QJsonValue& id, const QJsonObject& fields);

}  // namespace kvortel
