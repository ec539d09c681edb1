#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kvortel {

// Work the web page asks for that must not run on the station's event loop (a password check,
// a history question): done one job at a time on a thread of its own, from a short queue. A job
// hands its result back itself (QMetaObject::invokeMethod to the asking object).
class WebWorker {
 public:
  enum class Priority { kNormal, kBelowTheStation };

  // At most `maxWaiting` jobs wait besides the one being done. `share` is the most of one core the
  // jobs take over time, whatever the scheduler makes of the priority: after a job that took d of
  // the thread's processor time, the next one waits d * (1 / share - 1).
  WebWorker(std::size_t maxWaiting, Priority priority, double share = 1.0);
  // Waits for the job being done; the waiting ones are dropped.
  ~WebWorker();
  WebWorker(const WebWorker&) = delete;
  WebWorker& operator=(const WebWorker&) = delete;

  // False, and the job dropped, when the queue is full.
  bool Post(std::function<void()> job);

 private:
  void Run(Priority priority);

  const std::size_t maxWaiting_;
  const double share_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace kvortel
