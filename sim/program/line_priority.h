#pragma once

namespace tarvo::sim {

// Asks the scheduler to run the simulator ahead of ordinary work, so that replies keep the
// line's timing on a busy machine (real modules answer in hardware time). Real-time round
// robin where allowed, else a raised nice level, else nothing: the simulator still runs.
// Returns a short description of what was granted.
const char* request_line_priority();

}  // namespace tarvo::sim
