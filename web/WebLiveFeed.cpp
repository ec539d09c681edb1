/*
 * Gathers news on one thread until another takes them in one go. The adding methods each hand
 * Tell() a small function that edits the waiting news under the lock, and Tell() calls the wake if
 * it has not been called for them yet. Take() empties the news, the position indexes and the told
 * mark together, because these must agree.
 */
#include "web/WebLiveFeed.h"

namespace kvortel {

template <class Add>
void WebLiveFeed::Tell(Add add) {
  Wake wake;
  {
    const std::lock_guard lock(mutex_);
    add(news_);
    if (!told_ && wake_) {
      told_ = true;
      wake = wake_;
    }
  }
  // Called after the lock is released: a wake that went straight to Take() would otherwise block
  // on the same mutex.
  if (wake) wake();
}

void WebLiveFeed::SetWake(Wake wake) {
  {
    const std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
    told_ = false;
  }
  if (wake_) Tell([](WebLiveNews&) {});
}

void WebLiveFeed::Whole(WebLiveNews::Whole whole) {
  Tell([&](WebLiveNews& news) {
    news.whole = std::move(whole);
    // The whole state supersedes the changes gathered before it; their index entries are zeroed
    // while the list still names them.
    for (const WebLiveNews::Change& change : news.changes) {
      (change.module ? moduleAt_[change.position] : objectAt_[change.position]) = 0;
    }
    news.changes.clear();
  });
}

void WebLiveFeed::Changed(bool module, std::uint16_t position, WebRecordFlags flags) {
  if (position < 1 || position > (module ? ModuleTable::Capacity : ObjectTable::Capacity)) return;
  Tell([&](WebLiveNews& news) {
    std::uint16_t& at = module ? moduleAt_[position] : objectAt_[position];
    if (at == 0) {
      news.changes.push_back({module, position, flags});
      // The index plus one: the first change goes to changes[0] and is noted as 1, so that
      // record's next change overwrites changes[0].
      at = static_cast<std::uint16_t>(news.changes.size());
    } else {
      news.changes[at - 1U].flags = flags;
    }
  });
}

void WebLiveFeed::Log(QString line) {
  Tell([&](WebLiveNews& news) {
    news.log.push_back(std::move(line));
    if (news.log.size() > WebLiveNews::kLogKept) news.log.pop_front();
    // Counts trimmed lines too: 620 lines between two takes leave 500 in the log and 620 here.
    ++news.logLines;
  });
}

void WebLiveFeed::Tick(int phase, int framesIn, int framesOut) {
  Tell([&](WebLiveNews& news) {
    ++news.ticks;
    news.phase = phase;
    news.framesIn = framesIn;
    news.framesOut = framesOut;
  });
}

void WebLiveFeed::Line(StationLine::State state, QString name) {
  Tell([&](WebLiveNews& news) { news.line.emplace(state, std::move(name)); });
}

void WebLiveFeed::Caption(QString text) {
  Tell([&](WebLiveNews& news) { news.caption = std::move(text); });
}

WebLiveNews WebLiveFeed::Take() {
  const std::lock_guard lock(mutex_);
  for (const WebLiveNews::Change& change : news_.changes) {
    (change.module ? moduleAt_[change.position] : objectAt_[change.position]) = 0;
  }
  told_ = false;
  return std::exchange(news_, {});
}

}  // namespace kvortel
