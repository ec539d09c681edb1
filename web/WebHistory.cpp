/*
 * Answers four questions about the history file with a status and compact JSON. Get checks the
 * question's name and parameters, asks Reader for the open file, queries it and shapes the rows
 * into arrays. The reader is kept between calls, so a call may find it open, open it or, after a
 * database error, drop it. Statuses are 400 for bad parameters, 404 for an unknown question or a
 * history that cannot be opened, and 503 for a failed read.
 */
#include "web/WebHistory.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <optional>

#include "history/HistoryReader.h"

namespace kvortel {
namespace {

QByteArray ErrorJson(const QString& text) {
  return QJsonDocument(QJsonObject{{"error", text}}).toJson(QJsonDocument::Compact);
}

WebHistory::Answer Bad(const QString& text) {
  return {400, ErrorJson(text)};
}

// Gives the same empty result for a missing item, text that is not a whole number and a value
// beyond 64 bits, so callers need one test.
std::optional<std::int64_t> Integer(const QUrlQuery& query, const char* name) {
  if (!query.hasQueryItem(QLatin1String(name))) return std::nullopt;
  bool number = false;
  const qlonglong value = query.queryItemValue(QLatin1String(name)).toLongLong(&number);
  if (!number) return std::nullopt;
  return value;
}

// The range and width every question but the records' has.
struct Range {
  std::int64_t sinceMs = 0;
  std::int64_t untilMs = 0;
  int width = 0;
};

std::optional<Range> ReadRange(const QUrlQuery& query, QString& why) {
  const auto since = Integer(query, "since");
  const auto until = Integer(query, "until");
  const auto width = Integer(query, "width");
  if (!since || !until || !width) {
    why = QStringLiteral("since, until and width must be whole numbers");
    return std::nullopt;
  }
  // The order matters: once since is not negative and until is later, the subtraction cannot
  // overflow. A range of exactly 34,560,000,000 ms passes, one more is refused.
  if (*since < 0 || *until <= *since || *until - *since > WebHistory::kMaxRangeMs) {
    why = QStringLiteral("the range must be from since to a later until, 400 days at most");
    return std::nullopt;
  }
  if (*width < 1 || *width > WebHistory::kMaxWidth) {
    why = QStringLiteral("width must be from 1 to 4096");
    return std::nullopt;
  }
  return Range{*since, *until, static_cast<int>(*width)};
}

QJsonObject RangeJson(const Range& range) {
  return {{"since", static_cast<double>(range.sinceMs)},
          {"until", static_cast<double>(range.untilMs)},
          {"width", range.width}};
}

QString KeyText(const HistoryRecord& record) {
  return QString::fromStdString(HistoryRecordKeyText({record.kind, record.position}));
}

QJsonObject RecordJson(const HistoryRecord& record) {
  return {{"record", KeyText(record)},
          {"code", record.code},
          {"name", QString::fromStdString(record.name)}};
}

// [from, to, flags], ending at `endMs` at the latest: what lasts is known up to now, not beyond.
QJsonArray SpansJson(const std::vector<HistorySpan>& spans, std::int64_t endMs) {
  QJsonArray array;
  for (const HistorySpan& span : spans) {
    // With endMs 3000, a span from 1000 to 5000 becomes 1000 to 3000, and one starting at 3000 or
    // later is dropped.
    const std::int64_t to = std::min(span.toMs, endMs);
    if (to <= span.fromMs) continue;
    array.append(QJsonArray{static_cast<double>(span.fromMs), static_cast<double>(to), span.flags});
  }
  return array;
}

QByteArray Compact(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

WebHistory::WebHistory(std::string file, Clock now) : file_(std::move(file)), now_(std::move(now)) {
  // An empty std::function throws when called, so a missing clock is replaced by the system's.
  if (!now_) {
    now_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
}

// Defined here, where HistoryReader is complete: the header only forward-declares it, and
// unique_ptr needs the full type to delete it.
WebHistory::~WebHistory() = default;

// Returns the open reader, or null with why filled in. A failed opening leaves reader_ empty, so
// the next question tries again.
HistoryReader* WebHistory::Reader(QByteArray& why) {
  if (reader_) return reader_.get();
  if (file_.empty()) {
    why = ErrorJson(QStringLiteral("История не ведётся"));
    return nullptr;
  }
  try {
    reader_ = std::make_unique<HistoryReader>(file_);
  } catch (const SqliteError& error) {
    why = ErrorJson(QStringLiteral("Истории ещё нет: ") + QString::fromUtf8(error.what()));
    return nullptr;
  }
  return reader_.get();
}

WebHistory::Answer WebHistory::Get(const QString& what, const QUrlQuery& query) {
  const bool records = what == QLatin1String("records");
  const bool timeline = what == QLatin1String("timeline");
  const bool problems = what == QLatin1String("problems");
  const bool frames = what == QLatin1String("frames");
  if (!records && !timeline && !problems && !frames) {
    return {404, ErrorJson(QStringLiteral("no such question"))};
  }
  QString why;
  std::optional<Range> range;
  std::optional<HistoryRecordKey> key;
  if (!records) {
    range = ReadRange(query, why);
    if (!range) return Bad(why);
  }
  if (timeline) {
    key = ParseHistoryRecordKey(query.queryItemValue(QStringLiteral("record")).toStdString());
    if (!key) return Bad(QStringLiteral("record must be O or M and a position (O3, M2)"));
  }
  QByteArray missing;
  // Opened only after the parameters passed, so a malformed question gets 400 even when no history
  // is kept.
  HistoryReader* reader = Reader(missing);
  if (!reader) return {404, missing};
  try {
    if (records) {
      QJsonArray list;
      for (const HistoryRecord& record : reader->Records()) list.append(RecordJson(record));
      return {200, Compact({{"records", list}})};
    }
    QJsonObject answer = RangeJson(*range);
    // Read once, so every span of the answer is cut at the same moment, which the page is also
    // told.
    const std::int64_t now = now_();
    answer["now"] = static_cast<double>(now);
    if (timeline) {
      answer["record"] = QString::fromStdString(HistoryRecordKeyText(*key));
      answer["spans"] =
          SpansJson(reader->Timeline(*key, range->sinceMs, range->untilMs, range->width), now);
    } else if (problems) {
      QJsonArray rows;
      for (const HistoryProblemRow& row :
           reader->Problems(range->sinceMs, range->untilMs, range->width)) {
        QJsonObject json = RecordJson(row.record);
        json["spans"] = SpansJson(row.spans, now);
        // A row stays only if a span is left after the cut at now; a record whose spans all start
        // later would otherwise show as an empty row.
        if (!json["spans"].toArray().isEmpty()) rows.append(json);
      }
      answer["rows"] = rows;
    } else {
      const HistoryTraffic traffic = reader->Minutes(range->sinceMs, range->untilMs, range->width);
      QJsonArray buckets;
      for (const HistoryMinute& bucket : traffic.buckets) {
        // The numbers carry no names, so their order is the contract with the page: start of the
        // bucket, frames in, frames out, script errors.
        buckets.append(QJsonArray{
            static_cast<double>(bucket.minuteMs), static_cast<double>(bucket.framesIn),
            static_cast<double>(bucket.framesOut), static_cast<double>(bucket.scriptErrors)});
      }
      answer["bucket"] = static_cast<double>(traffic.bucketMs);
      answer["buckets"] = buckets;
    }
    return {200, Compact(answer)};
  } catch (const SqliteError& error) {
    // A damaged or replaced file: opened afresh by the next question.
    reader_.reset();
    return {503,
            ErrorJson(QStringLiteral("История не читается: ") + QString::fromUtf8(error.what()))};
  }
}

}  // namespace kvortel
