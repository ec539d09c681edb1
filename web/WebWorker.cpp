#include "web/WebWorker.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <utility>

namespace kvortel {
namespace {

// A tenth of the station's share of the processor while both want it, and never preempting it on
// waking: on a small box a burst of password checks takes what the station leaves, not what it
// needs.
void LowerThisThread() {
  sched_param param{};
  ::sched_setscheduler(0, SCHED_BATCH, &param);  // 0: this thread
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

}  // namespace

WebWorker::WebWorker(std::size_t maxWaiting, Priority priority)
    : maxWaiting_(maxWaiting), thread_([this, priority] { Run(priority); }) {}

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
  if (priority == Priority::kBelowTheStation) LowerThisThread();
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace kvortel
