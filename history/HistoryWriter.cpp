#include "history/HistoryWriter.h"

#include <chrono>

#include "history/HistoryStore.h"

namespace kvortel {
namespace {

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;

}  // namespace

std::int64_t HistoryWriter::SystemClock() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

HistoryWriter::HistoryWriter(std::string file, int days, Report report, Clock clock)
    : file_(std::move(file)),
      keepMs_(days * kDayMs),
      report_(std::move(report)),
      clock_(clock ? std::move(clock) : Clock(SystemClock)),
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
      droppedLost_ += batch.Size();
      wake_.notify_one();
      return;
    }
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
      // Woken at least every second, so that the day's removal comes without any traffic.
      wake_.wait_for(lock, std::chrono::seconds(1),
                     [this] { return stopping_ || !queue_.empty() || droppedLost_ > 0; });
      if (queue_.empty() && stopping_) return;
      droppedLost = droppedLost_;
      droppedLost_ = 0;
      if (!queue_.empty()) {
        batch = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
      }
    }
    if (droppedLost > 0)
      Failed(Named("the writing falls behind, entries are dropped"), droppedLost);
    if (!batch.Empty()) WriteOne(batch);
    RemoveOldRows();
  }
}

void HistoryWriter::WriteOne(const HistoryBatch& batch) {
  try {
    // Opened at the first batch, and again at each batch while it cannot be: a file that comes
    // back (a disk mounted late, a lock let go) is used from then on.
    if (!store_) store_ = std::make_unique<HistoryStore>(file_);
    store_->Write(batch);
  } catch (const std::exception& error) {
    // SQLite's texts name the file already.
    std::string text = error.what();
    if (!text.starts_with("History '")) text = Named(text);
    text += "; the history is not written until this is fixed";
    Failed(text, batch.Size());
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

void HistoryWriter::RemoveOldRows() {
  if (!store_) return;
  const std::int64_t now = clock_();
  if (now < nextRemovalMs_) return;
  try {
    store_->RemoveOlderThan(now - keepMs_);
    nextRemovalMs_ = now + kDayMs;
  } catch (const std::exception&) {
    // Tried again with the next batch; a failure that stays is told by the writing itself.
  }
}

}  // namespace kvortel
