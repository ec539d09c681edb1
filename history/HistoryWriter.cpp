#include "history/HistoryWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <utility>

#include "history/HistoryStore.h"
#include "history/Sqlite.h"

namespace kvortel {
namespace {

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

// The device and inode of the file at `path`; nothing when there is none.
std::optional<std::pair<dev_t, ino_t>> Identity(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return std::pair{status.st_dev, status.st_ino};
}

// SQLite makes the WAL and shared-memory files with the database's mode of that moment: made while
// the file was read-only, they stay so after it is made writable, and so does every connection
// that finds them. They follow the file's mode again once it may be written.
void MatchJournalModes(const std::string& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0 || ::access(file.c_str(), W_OK) != 0) return;
  for (const char* ending : {"-wal", "-shm"}) {
    const std::string side = file + ending;
    if (::access(side.c_str(), F_OK) == 0 && ::access(side.c_str(), W_OK) != 0) {
      ::chmod(side.c_str(), status.st_mode & 07777);
    }
  }
}

}  // namespace

std::int64_t HistoryWriter::SystemClock() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t HistoryWriter::SteadyClock() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

HistoryWriter::HistoryWriter(std::string file, int days, Report report, Clock clock, Clock steady)
    : file_(std::move(file)),
      keepMs_(days * kDayMs),
      report_(std::move(report)),
      clock_(clock ? clock : Clock(SystemClock)),
      steady_(steady  ? std::move(steady)
              : clock ? clock
                      : Clock(SteadyClock)),
      thread_([this] { Loop(); }) {}

HistoryWriter::~HistoryWriter() {
  Stop();
}

void HistoryWriter::Add(HistoryBatch batch) {
  if (batch.Empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (queue_.size() >= kQueueLimit) {
      ++dropped_;
      droppedLost_ += batch.Entries();
      wake_.notify_one();
      return;
    }
    queue_.push_back(std::move(batch));
  }
  wake_.notify_one();
}

void HistoryWriter::AddLast(HistoryBatch batch) {
  if (batch.Empty()) return;
  {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return queue_.size() < kQueueLimit || !thread_.joinable(); });
    queue_.push_back(std::move(batch));
  }
  wake_.notify_one();
}

void HistoryWriter::Flush() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return (queue_.empty() && !writing_) || !thread_.joinable(); });
}

void HistoryWriter::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  idle_.notify_all();
}

std::uint64_t HistoryWriter::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

void HistoryWriter::Loop() {
  for (;;) {
    HistoryBatch batch;
    std::uint64_t droppedLost = 0;
    {
      std::unique_lock lock(mutex_);
      writing_ = false;
      idle_.notify_all();
      // Woken at least every second, so that the day's removal comes without any traffic, and at
      // once while a removal is under way.
      wake_.wait_for(lock, removalCutoffMs_ ? std::chrono::seconds(0) : std::chrono::seconds(1),
                     [this] { return stopping_ || !queue_.empty() || droppedLost_ > 0; });
      if (queue_.empty() && stopping_) return;
      droppedLost = droppedLost_;
      droppedLost_ = 0;
      if (!queue_.empty()) {
        batch = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        room_.notify_all();
      }
    }
    if (droppedLost > 0)
      Failed(Named("the writing falls behind, entries are dropped"), droppedLost);
    NoticeASwappedFile();
    NoticeAClockStep();
    if (!batch.Empty()) WriteOne(batch);
    RemoveOldRows();
  }
}

void HistoryWriter::WriteOne(const HistoryBatch& batch) {
  try {
    // Opened at the first batch, and again at each batch while it cannot be: a file that comes
    // back (a disk mounted late, a lock let go) is used from then on.
    if (!store_) {
      MatchJournalModes(file_);
      store_ = std::make_unique<HistoryStore>(file_);
      opened_ = Identity(file_).value_or(std::pair<dev_t, ino_t>{});
      reopened_ = std::exchange(openedBefore_, true);
    }
    store_->Write(batch);
    // Wanted once the file takes writes again, not at each try: sent into a failing file, the
    // states would only count as lost.
    if (std::exchange(reopened_, false)) wholeStateWanted_ = true;
  } catch (const std::exception& error) {
    // Opened afresh for the next batch: a read-only connection stays read-only after the file is
    // made writable, and what the store remembers of the file's last flags may be out of date.
    store_.reset();
    // SQLite's texts name the file already.
    std::string text = error.what();
    if (!text.starts_with("History '")) text = Named(text);
    text += "; the history is not written until this is fixed";
    Failed(text, batch.Entries());
    return;
  }
  // A nearly full disk lets a small commit through between failed ones: writing counts as
  // working again only after a few batches in a row.
  if (failing_ && ++writtenInARow_ >= kWrittenToRecover) {
    failing_ = false;
    std::string text = Named("written again; entries lost meanwhile: ");
    text += std::to_string(lost_);
    lost_ = 0;
    if (report_) report_(text);
  }
}

std::string HistoryWriter::Named(const std::string& reason) const {
  std::string text = "History '";
  text += file_;
  text += "': ";
  text += reason;
  return text;
}

void HistoryWriter::Failed(const std::string& text, std::size_t entries) {
  lost_ += entries;
  writtenInARow_ = 0;
  if (failing_) return;
  failing_ = true;
  if (report_) report_(text);
}

void HistoryWriter::NoticeASwappedFile() {
  if (!store_) return;
  const auto now = Identity(file_);
  if (now && *now == opened_) return;
  store_.reset();
  if (report_) {
    report_(Named(now ? "the file was replaced; the one now at its path is written from here on"
                      : "the file was removed; a new one is started at its path"));
  }
}

// A chunk of the removal per pass of the loop, between batches: a removal of millions of rows
// (Days lowered, or a busy day's rows) never holds the batches up.
void HistoryWriter::RemoveOldRows() {
  if (!store_) return;
  if (!removalCutoffMs_) {
    if (steady_() < nextRemovalMs_) return;
    const std::int64_t cutoff = clock_() - keepMs_;
    try {
      if (!RemovalMayGo(cutoff)) {
        nextRemovalMs_ = steady_() + kDayMs / 24;  // looked at again in an hour
        return;
      }
    } catch (const std::exception&) {
      return;
    }
    removalCutoffMs_ = cutoff;
  }
  try {
    if (store_->RemoveSomeOlderThan(*removalCutoffMs_, HistoryStore::kRemovalChunk)) {
      removalCutoffMs_.reset();
      nextRemovalMs_ = steady_() + kDayMs;
    }
  } catch (const std::exception&) {
    // Tried again with the next pass; a failure that stays is told by the writing itself.
  }
}

// A clock stepped ahead (a year typed wrong, a bad fix) would make every row look old: a removal
// that takes most of the changes at once must wait for a day of a steady clock, by when a wrong
// clock has mostly been put right. Lowering Days on a big file waits that day too.
bool HistoryWriter::RemovalMayGo(std::int64_t cutoffMs) {
  if (steady_() - steadySinceMs_ >= kDayMs) return true;
  const std::int64_t total = store_->Database().QueryInt("SELECT count(*) FROM changes");
  SqliteStatement older(store_->Database(), "SELECT count(*) FROM changes WHERE time_ms < ?");
  older.Bind(1, cutoffMs);
  const std::int64_t old = older.Step() ? older.Int(0) : 0;
  if (old * 2 <= total) return true;
  if (!std::exchange(toldPutOff_, true) && report_) {
    std::string text = "removing ";
    text += std::to_string(old);
    text += " of its ";
    text += std::to_string(total);
    text += " changes at once is put off until the clock has been steady for a day";
    report_(Named(text));
  }
  return false;
}

void HistoryWriter::NoticeAClockStep() {
  const std::int64_t steady = steady_();
  const std::int64_t offset = clock_() - steady;
  if (!clockOffsetMs_) {
    clockOffsetMs_ = offset;
    steadySinceMs_ = steady;
    return;
  }
  const std::int64_t step = offset - *clockOffsetMs_;
  if (step < kClockStepMs && step > -kClockStepMs) return;
  clockOffsetMs_ = offset;
  steadySinceMs_ = steady;
  toldPutOff_ = false;
  // Built by appending: a literal plus a string trips GCC 12's -Wrestrict at -O3.
  std::string seconds = step > 0 ? "+" : "";
  seconds += std::to_string(step / 1000);
  seconds += " s";
  if (report_) report_(Named(std::string("the clock stepped by ") + seconds));
  if (!store_) return;
  try {
    HistoryBatch batch;
    batch.events.push_back({clock_(), "clock step", seconds});
    store_->Write(batch);
  } catch (const std::exception&) {
    // Told by the writing itself if it stays.
  }
}

}  // namespace kvortel
