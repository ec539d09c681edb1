#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/Plan.h"
#include "link/StationLine.h"

namespace kvortel {

struct WebRecordFlags {
  bool on = false;
  bool error = false;
  bool warning = false;
};

// What the station did since the pages' side last looked. However long that side takes, this
// stays small: a record's changes fold into its newest state, the log keeps its newest lines.
struct WebLiveNews {
  static constexpr std::size_t kLogKept = 500;

  // At the start and after each reload: the plan's files, and every record's state. The changes
  // below came after it.
  struct Whole {
    int version = 0;
    QByteArray planJson, planPng, spritesPng;
    // Indexed by position; [0] unused.
    std::vector<WebRecordFlags> modules, objects;
  };
  struct Change {
    bool module = false;
    std::uint16_t position = 0;
    WebRecordFlags flags;
  };

  std::optional<Whole> whole;
  std::vector<Change> changes;  // one per record, in the order first changed
  std::deque<QString> log;      // the newest kLogKept lines, UTF-8
  std::uint64_t logLines = 0;   // lines told, kept above or not
  std::uint64_t ticks = 0;
  int phase = 0, framesIn = 0, framesOut = 0;  // of the newest tick
  std::optional<std::pair<StationLine::State, QString>> line;
  std::optional<QString> caption;
};

// The one place the station's thread and the web page's thread share: the station's side adds
// news under a lock held for a copy's time, the pages' side takes them all at once. The first news
// after a Take() calls the wake (on the station's thread), so that the pages' side is told once
// per pass whatever the station does meanwhile.
class WebLiveFeed {
 public:
  using Wake = std::function<void()>;

  // Called at the first news after each Take(); called at once when news wait already.
  void SetWake(Wake wake);

  void Whole(WebLiveNews::Whole whole);
  void Changed(bool module, std::uint16_t position, WebRecordFlags flags);
  void Log(QString line);
  void Tick(int phase, int framesIn, int framesOut);
  void Line(StationLine::State state, QString name);
  void Caption(QString text);

  WebLiveNews Take();

 private:
  template <class Add>
  void Tell(Add add);

  std::mutex mutex_;
  Wake wake_;
  bool told_ = false;  // news wait that the wake has been called for
  WebLiveNews news_;
  // Where each record's change stands in news_.changes, plus one; 0: none.
  std::array<std::uint16_t, ModuleTable::Capacity + 1> moduleAt_{};
  std::array<std::uint16_t, ObjectTable::Capacity + 1> objectAt_{};
};

}  // namespace kvortel
