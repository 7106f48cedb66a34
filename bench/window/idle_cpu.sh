#!/usr/bin/env bash
# CPU of an idle `tarvo --simulate` once its automatic connect is done: the program's own
# CPU time over SECONDS (default 60) of wall time, as a share of one core.
# Usage: bench/window/idle_cpu.sh [BUILD_DIR] [SECONDS]   (needs xvfb-run without a display)
set -euo pipefail
build=${1:-build}
seconds=${2:-60}
work=$(mktemp -d -t tarvo-idle-XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"
measure() {
  "$build/bin/tarvo" --simulate=12x12 --dir "$work/app" >"$work/tarvo.log" 2>&1 &
  local pid=$!
  sleep 30  # start-up, the first connect at 5 s, the scan of the wall data's size
  local ticks=$(getconf CLK_TCK)
  cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
  local before=$(cpu)
  sleep "$seconds"
  local after=$(cpu)
  kill -TERM "$pid"; wait "$pid" || true
  awk -v a="$after" -v b="$before" -v t="$ticks" -v s="$seconds" \
    'BEGIN { printf "idle tarvo --simulate: %.2f s CPU in %d s = %.2f %% of one core\n", (a-b)/t, s, 100*(a-b)/t/s }'
}
if [ -n "${DISPLAY:-}" ]; then measure; else
  # A virtual display for the window; the script runs itself again inside it.
  exec xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$build" "$seconds"
fi
