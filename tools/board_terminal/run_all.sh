#!/bin/bash
# Runs run.sh's scenarios at once (each on displays of its own), then
# prints each run's verdict lines.
#
#   SYNCTERM=/path/to/syncterm tools/board_terminal/run_all.sh [OUT [VAQAPP]]
#
# SYNCTERM as run.sh says; OUT (board-out beside the work tree unless given)
# gets one folder per scenario, and a log of each run beside it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(realpath -m "${1:-$root/../board-out}")
vaqapp=$(realpath "${2:-$root/build/vaqapp}")
mkdir -p "$out"
pids=()
for scenario in whole status-line two escape interrupt; do
    "$here/run.sh" "$scenario" "$out/$scenario" "$vaqapp" >"$out/$scenario.log" 2>&1 &
    pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for scenario in whole status-line two escape interrupt; do
    echo "== $scenario ($out/$scenario)"
    grep -E '^(verdict|applicant|application)' "$out/$scenario/verdict.txt" 2>/dev/null ||
        echo "no verdict: $out/$scenario.log"
done
exit "$status"
