#pragma once

#include <QByteArray>
#include <QString>
#include <QUrlQuery>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kvortel {

class HistoryReader;

// The history view's questions over HTTP (GET /history/records, timeline, problems, frames),
// answered as JSON from the installation's history file. The file is opened on the first question
// that finds it, since the station may create it only after the page started; a reading error
// closes it, to be opened again by the next question.
class WebHistory {
 public:
  static constexpr int kMaxWidth = 4096;
  static constexpr std::int64_t kMaxRangeMs = 400LL * 24 * 3600 * 1000;

  struct Answer {
    int status = 200;
    QByteArray json;
  };
  using Clock = std::function<std::int64_t()>;  // ms since 1970 UTC

  // `file` empty: the history is off.
  explicit WebHistory(std::string file, Clock now = {});
  ~WebHistory();
  WebHistory(const WebHistory&) = delete;
  WebHistory& operator=(const WebHistory&) = delete;

  // `what`: the part of the path after /history/.
  Answer Get(const QString& what, const QUrlQuery& query);

 private:
  HistoryReader* Reader(QByteArray& why);

  std::string file_;
  Clock now_;
  std::unique_ptr<HistoryReader> reader_;
};

}  // namespace kvortel
