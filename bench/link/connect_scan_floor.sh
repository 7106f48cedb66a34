#!/usr/bin/env bash
# The connect scan of a 40 x 30 wall with 144 present modules (a 12 x 12 corner) on the
# paced simulator, against its floor: the wire time of every byte at 19200 baud plus the
# waits the scan must make (8.4 ms time-out per empty address, 90 ms settle per module,
# 10 ms after the opening broadcast).
# usage: bench/link/connect_scan_floor.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
work=$(mktemp -d -t tarvo-scan-XXXXXX)
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null; rm -rf "$work"' EXIT
"$build/bin/tarvo-wallsim" --serial "$work/com1" --wall 12x12 >"$work/sim.log" 2>&1 &
sim=$!
for _ in $(seq 100); do grep -q ready "$work/sim.log" && break; sleep 0.1; done
export XDG_CONFIG_HOME="$work/config"
cli=("$build/bin/tarvo-cli" --dir "$work/app" --port "COM1=$work/com1" --com 1)
"${cli[@]}" wall set columns=40 rows=30 >/dev/null
start=$(date +%s.%N)
"${cli[@]}" connect 2>/dev/null | tail -1
end=$(date +%s.%N)
python3 - "$start" "$end" <<'PY'
import sys
byte = 10 / 19200 * 1000
present, absent = 144, 40 * 30 - 144
floor = (2 * 9 * byte + 10                      # (1,1) and (0,0) broadcasts, 10 ms after the first
         + absent * (3 + 4) * 1.2               # connect time-out of an empty address
         + present * ((3 + 4) * byte + 90 + 3 * (6 + 8) * byte))  # answer, settle, three reads
measured = (float(sys.argv[2]) - float(sys.argv[1])) * 1000
print(f"measured {measured/1000:.2f} s, floor {floor/1000:.2f} s, ratio {measured/floor:.3f}")
PY
