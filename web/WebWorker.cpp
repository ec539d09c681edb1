/*
 * Runs queued jobs in posting order on one thread. Post adds them under the mutex; Run takes them
 * out and holds no lock during a job, so posting need not wait for one. The destructor's flag ends
 * either of Run's waits.
 */
#include "web/WebWorker.h"

#include <time.h>

#include <chrono>
#include <utility>

#include "web/ThreadPriority.h"

namespace kvortel {
namespace {

std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

// thread_ is declared last, so Run starts with the other members already built.
WebWorker::WebWorker(std::size_t maxWaiting, Priority priority, double share)
    : maxWaiting_(maxWaiting), share_(share), thread_([this, priority] { Run(priority); }) {}

WebWorker::~WebWorker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  thread_.join();
}

bool WebWorker::Post(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    if (jobs_.size() >= maxWaiting_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void WebWorker::Run(Priority priority) {
  if (priority == Priority::kBelowTheStation) LowerThisThreadBelowTheStation();
  std::chrono::nanoseconds rest{0};
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      // Only stopping_ is tested, so a Post during the rest does not shorten it.
      if (wake_.wait_for(lock, rest, [this] { return stopping_; })) return;
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    const auto before = ThreadCpuTime();
    job();
    const auto took = ThreadCpuTime() - before;
    // With share 0.25, a job that took 20 ms gives 20 * (4 - 1) = 60 ms of rest; share 1 gives
    // none.
    rest = std::chrono::duration_cast<std::chrono::nanoseconds>(took * (1.0 / share_ - 1.0));
  }
}

}  // namespace kvortel
