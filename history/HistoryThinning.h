#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kvortel {

// A stretch of time [fromMs, toMs) with the flags (history_schema::kOn | kError | kWarning) that
// held in it; for a problem span, its one flag.
struct HistorySpan {
  std::int64_t fromMs = 0;
  std::int64_t toMs = 0;
  int flags = 0;
  bool operator==(const HistorySpan&) const = default;
};

// The time one pixel stands for when [since, until) is drawn `width` pixels wide; at least 1 ms.
std::int64_t HistoryPixelMs(std::int64_t sinceMs, std::int64_t untilMs, int width);

// A record's flags over [since, until) as pieces, from the flags before `since` and its changes in
// time order. Pieces without flags are left out, equal neighbours joined.
class TimelinePieces {
 public:
  TimelinePieces(std::int64_t sinceMs, std::int64_t untilMs, int flagsBefore);
  void Change(std::int64_t timeMs, int flags);
  std::vector<HistorySpan> Finish();

 private:
  void Close(std::int64_t endMs);
  std::int64_t untilMs_;
  std::int64_t startMs_;
  int flags_;
  std::vector<HistorySpan> pieces_;
};

// The same thinned to pixels: each pixel shows every flag that held at any moment in it (the flags
// entering it and those of its changes), so a short blip never disappears at a coarse scale.
class TimelineBuckets {
 public:
  TimelineBuckets(std::int64_t sinceMs, std::int64_t untilMs, std::int64_t pixelMs,
                  int flagsBefore);
  // The flags seen in pixel `bucket` and the last ones it left; pixels in increasing order.
  void Bucket(std::int64_t bucket, int seen, int last);
  std::vector<HistorySpan> Finish();

 private:
  void FillTo(std::int64_t bucket);  // pixels before `bucket` without changes
  std::int64_t sinceMs_;
  std::int64_t untilMs_;
  std::int64_t pixelMs_;
  std::int64_t next_ = 0;  // the first pixel not yet added
  int flags_;
  std::vector<HistorySpan> pieces_;
  void Add(std::int64_t bucket, int flags);
};

// Problem spans, each at least one pixel wide, those that touch or overlap joined; spans must come
// in the order of their start. Kept per key and flag.
class ProblemSpans {
 public:
  ProblemSpans(std::int64_t untilMs, std::int64_t pixelMs) : untilMs_(untilMs), pixelMs_(pixelMs) {}
  void Add(int key, HistorySpan span);
  // Per key, its spans in the order of their start.
  std::map<int, std::vector<HistorySpan>> Finish();

 private:
  std::int64_t untilMs_;
  std::int64_t pixelMs_;
  std::map<int, std::vector<HistorySpan>> spans_;
  std::map<std::pair<int, int>, std::size_t> last_;  // per key and flag, its latest span
};

}  // namespace kvortel
