#include "line_priority.h"

#include <sched.h>
#include <sys/resource.h>

namespace tarvo::sim {

const char* request_line_priority() {
    sched_param param{};
    // Low in the real-time range: ahead of every ordinary process, behind the kernel's own.
    param.sched_priority = sched_get_priority_min(SCHED_RR) + 9;
    if (sched_setscheduler(0, SCHED_RR, &param) == 0) return "real-time";
    if (setpriority(PRIO_PROCESS, 0, -10) == 0) return "nice -10";
    return "normal";
}

}  // namespace tarvo::sim
