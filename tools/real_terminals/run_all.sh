#!/bin/bash
# Runs run.sh for every terminal and scenario at 80x25, and the whole job
# at 80x24, a few at a time (each on its own virtual display), then prints
# the table of verdicts.
#
#   tools/real_terminals/run_all.sh [OUT [JOBS]]
#
# OUT (rig-out beside the work tree unless given) gets one folder per run;
# JOBS runs go at once (3 unless given: the fades are timed, so a loaded
# machine shows fewer of their steps). TERMINALS= and SCENARIOS= choose
# fewer, as space-separated names.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(realpath -m "${1:-$root/../rig-out}")
jobs=${2:-3}
rig_work=$(mktemp -d)
trap 'rm -rf "$rig_work"' EXIT
# shellcheck source=terminals.sh
. "$here/terminals.sh"
# shellcheck source=scenarios.sh
. "$here/scenarios.sh"
terminals=${TERMINALS:-$terminal_names}
scenarios=${SCENARIOS:-$scenario_names}

# One line per run: TERMINAL SCENARIO SIZE OUT; the packages are installed
# first, once, rather than by runs racing each other.
# shellcheck disable=SC2046
"$root/tools/ensure_packages.sh" xvfb xdotool imagemagick strace python3 fonts-dejavu-core \
    $(for terminal in $terminals; do terminal_packages "$terminal"; done)
{
    for terminal in $terminals; do
        for scenario in $scenarios; do echo "$terminal $scenario 80x25 $out"; done
        case " $scenarios " in *" whole "*) echo "$terminal whole 80x24 $out" ;; esac
    done
} >"$rig_work/runs"
mkdir -p "$out"
# shellcheck disable=SC2016
xargs -P "$jobs" -L 1 sh -c '"$0" "$1" "$2" "$3" "$4/$1-$2-$3" >"$4/$1-$2-$3.log" 2>&1 ||
    echo "run $1 $2 $3 failed: $4/$1-$2-$3.log"' "$here/run.sh" <"$rig_work/runs"
cut -d " " -f 1-3 "$rig_work/runs" | tr " " - | sed "s|^|$out/|" | xargs python3 "$here/table.py"
