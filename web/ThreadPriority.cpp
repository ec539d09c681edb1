/*
 * Moves the calling thread, and no other, to batch scheduling with a nice value of 10.
 */
#include "web/ThreadPriority.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace kvortel {

void LowerThisThreadBelowTheStation() {
  // SCHED_BATCH takes a static priority of 0, which the zeroed struct gives.
  sched_param param{};
  ::sched_setscheduler(0, SCHED_BATCH, &param);  // 0: this thread
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

}  // namespace kvortel
