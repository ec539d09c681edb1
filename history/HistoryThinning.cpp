/*
 * Turns flag changes and problem spans into a short list of stretches to draw. A timeline is built
 * either exactly, change by change, or thinned to pixels, while problem spans are widened and
 * joined per key and flag. Input has to arrive in time order, since new stretches are compared
 * only with the latest one. Finish hands the collected result over by move, so it is the last call
 * on an object.
 */
#include "history/HistoryThinning.h"

#include <algorithm>

namespace kvortel {

std::int64_t HistoryPixelMs(std::int64_t sinceMs, std::int64_t untilMs, int width) {
  const std::int64_t range = std::max<std::int64_t>(untilMs - sinceMs, 1);
  const std::int64_t pixels = std::max(width, 1);
  // Rounds up so that the pixels cover the whole range: 1000 ms over 300 pixels gives 4 ms, not 3.
  return std::max<std::int64_t>((range + pixels - 1) / pixels, 1);
}

TimelinePieces::TimelinePieces(std::int64_t sinceMs, std::int64_t untilMs, int flagsBefore)
    : untilMs_(untilMs), startMs_(sinceMs), flags_(flagsBefore) {}

void TimelinePieces::Close(std::int64_t endMs) {
  // Of several changes in one millisecond only the last leaves a piece, as the others have no
  // length.
  if (flags_ == 0 || endMs <= startMs_) return;
  if (!pieces_.empty() && pieces_.back().toMs == startMs_ && pieces_.back().flags == flags_) {
    pieces_.back().toMs = endMs;
  } else {
    pieces_.push_back({startMs_, endMs, flags_});
  }
}

void TimelinePieces::Change(std::int64_t timeMs, int flags) {
  if (flags == flags_) return;
  Close(timeMs);
  // A change before the range still sets the flags, but the piece starts no earlier than
  // `sinceMs`.
  startMs_ = std::max(startMs_, timeMs);
  flags_ = flags;
}

std::vector<HistorySpan> TimelinePieces::Finish() {
  Close(untilMs_);
  flags_ = 0;
  return std::move(pieces_);
}

TimelineBuckets::TimelineBuckets(std::int64_t sinceMs, std::int64_t untilMs, std::int64_t pixelMs,
                                 int flagsBefore)
    : sinceMs_(sinceMs), untilMs_(untilMs), pixelMs_(pixelMs), flags_(flagsBefore) {}

void TimelineBuckets::Add(std::int64_t bucket, int flags) {
  const std::int64_t from = sinceMs_ + bucket * pixelMs_;
  const std::int64_t to = std::min(from + pixelMs_, untilMs_);
  if (flags == 0 || to <= from) return;
  if (!pieces_.empty() && pieces_.back().toMs == from && pieces_.back().flags == flags) {
    pieces_.back().toMs = to;
  } else {
    pieces_.push_back({from, to, flags});
  }
}

void TimelineBuckets::FillTo(std::int64_t bucket) {
  // Pixels without changes keep the flags entering them: one piece for all of them.
  if (next_ >= bucket) return;
  const std::int64_t from = sinceMs_ + next_ * pixelMs_;
  const std::int64_t to = std::min(sinceMs_ + bucket * pixelMs_, untilMs_);
  if (flags_ != 0 && to > from) {
    if (!pieces_.empty() && pieces_.back().toMs == from && pieces_.back().flags == flags_) {
      pieces_.back().toMs = to;
    } else {
      pieces_.push_back({from, to, flags_});
    }
  }
  next_ = bucket;
}

void TimelineBuckets::Bucket(std::int64_t bucket, int seen, int last) {
  FillTo(bucket);
  // A blip from 0 to 2 and back gives seen 2, last 0: this pixel shows 2, the following ones
  // nothing.
  Add(bucket, flags_ | seen);
  flags_ = last;
  next_ = bucket + 1;
}

std::vector<HistorySpan> TimelineBuckets::Finish() {
  // The count is rounded up to include a partial last pixel, which FillTo cuts at `untilMs_`.
  FillTo((untilMs_ - sinceMs_ + pixelMs_ - 1) / pixelMs_);
  return std::move(pieces_);
}

void ProblemSpans::Add(int key, HistorySpan span) {
  // With 60 ms pixels, 100..110 becomes 100..160, so a span of 150..155 then joins it as 100..210.
  span.toMs = std::min(std::max(span.toMs, span.fromMs + pixelMs_), untilMs_);
  std::vector<HistorySpan>& spans = spans_[key];
  // The latest span of the same flag is the only one this can join: they come by start.
  const auto last = last_.find({key, span.flags});
  if (last != last_.end() && span.fromMs <= spans[last->second].toMs) {
    spans[last->second].toMs = std::max(spans[last->second].toMs, span.toMs);
    return;
  }
  // An index, not a pointer, because push_back may move the spans.
  last_[{key, span.flags}] = spans.size();
  spans.push_back(span);
}

std::map<int, std::vector<HistorySpan>> ProblemSpans::Finish() {
  return std::move(spans_);
}

}  // namespace kvortel
