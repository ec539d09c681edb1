#include "web/WebWorker.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kvortel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Keeps the processor busy for `cpu` of this thread's own time.
void Burn(std::chrono::nanoseconds cpu) {
  const auto until = ThreadCpuTime() + cpu;
  volatile unsigned sink = 0;
  while (ThreadCpuTime() < until) sink = sink + 1;
}

// A job in the thread and the waiting ones fill it: the next is refused at once, not queued.
TEST(WebWorkerTest, AFullQueueRefuses) {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false, release = false;
  std::atomic<int> done{0};
  WebWorker worker(2, WebWorker::Priority::kNormal);
  ASSERT_TRUE(worker.Post([&] {
    std::unique_lock lock(mutex);
    started = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  }));
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return started; });
  }
  EXPECT_TRUE(worker.Post([&] { ++done; }));
  EXPECT_TRUE(worker.Post([&] { ++done; }));
  EXPECT_FALSE(worker.Post([&] { ++done; }));
  {
    const std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  const auto deadline = Clock::now() + 10s;
  while (done < 2 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(done, 2);
}

// However the scheduler weighs the thread's priority, its jobs take at most their share of a
// core: after a job that took d of processor time, a quarter's share waits 3d before the next.
TEST(WebWorkerTest, JobsTakeAtMostTheirShareOfACore) {
  std::mutex mutex;
  std::condition_variable changed;
  std::chrono::nanoseconds took{0};
  Clock::time_point firstEnded, secondStarted;
  bool second = false;
  WebWorker worker(4, WebWorker::Priority::kNormal, 0.25);
  ASSERT_TRUE(worker.Post([&] {
    const auto before = ThreadCpuTime();
    Burn(40ms);
    const std::lock_guard lock(mutex);
    took = ThreadCpuTime() - before;
    firstEnded = Clock::now();
  }));
  ASSERT_TRUE(worker.Post([&] {
    const std::lock_guard lock(mutex);
    secondStarted = Clock::now();
    second = true;
    changed.notify_all();
  }));
  std::unique_lock lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return second; }));
  EXPECT_GE(secondStarted - firstEnded, took * 3 * 0.95)
      << std::chrono::duration_cast<std::chrono::milliseconds>(secondStarted - firstEnded).count()
      << " ms after a job of "
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
}  // namespace kvortel
