#!/bin/bash
# Runs vaqapp in one real terminal on a virtual X display, types what an
# applicant would with xdotool (so the terminal makes its own key
# sequences), takes screenshots, and prints a verdict: palette swatch,
# `stty -a` and cursor before and after, palette mode or not, exit code.
#
#   tools/real_terminals/run.sh TERMINAL SCENARIO [COLUMNSxROWS [OUT [VAQAPP]]]
#
# TERMINAL is one of terminals.sh's names (xterm, xterm-truecolor,
# xterm-meta, urxvt, kitty, alacritty, konsole, xfce4-terminal,
# gnome-terminal, mlterm, tmux, screen), SCENARIO one of scenarios.sh's
# (whole, sigterm, ctrl-z, esc); the size is 80x25 unless given; OUT is
# rig-out/TERMINAL-SCENARIO-SIZE beside the work tree unless given, VAQAPP
# build/vaqapp. SHOTS_EVERY_MS=100 also takes screenshots into OUT/frames/,
# 100 ms apart (and the 0.1 s or so each takes). Installs the Debian
# packages it needs where missing. Screenshots are OUT/*.png (swatch-*,
# title, menu, form-*, completion, ended); the verdict is OUT/verdict.txt.
# VAQAPP may be another program: palette_probe.py, beside this, says how
# the terminal reports a palette entry set and reset.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
terminal=$1
scenario=$2
size=${3:-80x25}
out=$(realpath -m "${4:-$root/../rig-out/$terminal-$scenario-$size}")
vaqapp=$(realpath "${5:-$root/build/vaqapp}")
columns=${size%x*}
rows=${size#*x}
# shellcheck source=terminals.sh
. "$here/terminals.sh"
# shellcheck source=scenarios.sh
. "$here/scenarios.sh"
declare -F "scenario_$scenario" >/dev/null || { echo "unknown scenario: $scenario" >&2; exit 2; }
# shellcheck disable=SC2046
"$root/tools/ensure_packages.sh" xvfb xdotool imagemagick strace python3 fonts-dejavu-core \
    $(terminal_packages "$terminal")

rm -rf "$out"
mkdir -p "$out"
rig_work=$(mktemp -d)
xvfb_pid=""
terminal_pid=""
frames_pid=""
trace_pid=""
finish() {
    for pid in $frames_pid $trace_pid $terminal_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true
    done
    rm -rf "$rig_work"
}
trap finish EXIT INT TERM

# --- the display and the terminal ---

# Xvfb picks a display no other X server holds (runs go side by side) and
# says its number once it takes clients.
start_display() {
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$rig_work/display" >"$out/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do
        if [ -s "$rig_work/display" ]; then
            DISPLAY=":$(head -n 1 "$rig_work/display")"
            export DISPLAY
            xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
        fi
        sleep 0.1
    done
    echo "Xvfb did not start" >&2
    exit 1
}

# The terminal's window: the largest one shown but the screen itself
# (there is no window manager).
find_window() {
    local id best="" best_area=0 screen_area
    screen_area=$(xdotool getdisplaygeometry | awk '{ print $1 * $2 }')
    for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(WIDTH|HEIGHT)=')"
        if [ $((WIDTH * HEIGHT)) -gt "$best_area" ] && [ $((WIDTH * HEIGHT)) -lt "$screen_area" ]; then
            best=$id
            best_area=$((WIDTH * HEIGHT))
        fi
    done
    echo "$best"
}

# --- what the scenarios use ---

# wait_step NAME [SECONDS]: until inside.sh has reached step NAME.
wait_step() {
    local tries=$((${2:-60} * 20))
    while [ ! -e "$out/step.$1" ]; do
        tries=$((tries - 1))
        if [ "$tries" -le 0 ] || ! kill -0 "$terminal_pid" 2>/dev/null; then
            echo "no step $1 from inside the terminal" | tee -a "$out/rig-errors.txt" >&2
            return 1
        fi
        sleep 0.05
    done
}
ack() { : >"$out/ack.$1"; }

shoot() { import -window "$window" "png:$out/$1.png"; }

# shoot_series NAME COUNT SECONDS: COUNT screenshots SECONDS apart (a
# blinking cursor shows in some and not in others).
shoot_series() {
    local index
    for index in $(seq "$2"); do
        shoot "$1-$index"
        sleep "$3"
    done
}

# Every byte vaqapp writes to its terminal, into OUT/vaqapp.trace: strace
# attaches to the shell about to become vaqapp (from outside its process
# group, so that Ctrl-Z stops vaqapp itself, not the tracer), then lets it go on.
trace_vaqapp() {
    for _ in $(seq 100); do [ -s "$out/vaqapp.pid" ] && [ -s "$out/tty.txt" ] && break; sleep 0.02; done
    local pid
    pid=$(cat "$out/vaqapp.pid")
    strace -qq -p "$pid" -e trace=write -P "$(cat "$out/tty.txt")" -xx -s 1000000 -o "$out/vaqapp.trace" &
    trace_pid=$!
    for _ in $(seq 100); do
        [ "$(awk '/^TracerPid:/ { print $2 }' "/proc/$pid/status")" != 0 ] && break
        sleep 0.02
    done
    : >"$out/traced"
}

keys() { xdotool key --delay 80 "$@"; }

type_line() {
    xdotool type --delay 60 -- "$1"
    keys Return
}

shoot_every() {
    mkdir -p "$out/frames"
    local index=0
    while :; do
        import -window "$window" "png:$out/frames/$(printf '%05d' "$index").png" 2>/dev/null || true
        index=$((index + 1))
        sleep "$(awk "BEGIN { print $SHOTS_EVERY_MS / 1000 }")"
    done
}

# --- the run ---

start_display
# Each terminal starts from its own defaults and leaves nothing behind in
# the user's folders (konsole, for one, keeps its last window size there).
for folder in config data state cache; do mkdir -p "$rig_work/$folder"; done
export XDG_CONFIG_HOME="$rig_work/config" XDG_DATA_HOME="$rig_work/data" \
    XDG_STATE_HOME="$rig_work/state" XDG_CACHE_HOME="$rig_work/cache"
terminal_command "$terminal" "$columns" "$rows" bash "$here/inside.sh" "$vaqapp" "$out"
# shellcheck disable=SC2154 # terminal_command sets it
printf '%q ' "${command[@]}" >"$out/command.txt"
(cd "$rig_work" && exec "${command[@]}") >"$out/terminal.log" 2>&1 &
terminal_pid=$!

wait_step swatch-before 60
window=$(find_window)
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window" || true
sleep 0.5
xdotool getwindowgeometry "$window" >"$out/window.txt"
shoot_series swatch-before 6 0.2
ack swatch-before
wait_step started
[ -n "${SHOTS_EVERY_MS:-}" ] && { shoot_every & frames_pid=$!; }
ack started
trace_vaqapp
"scenario_$scenario" || true
wait_step ended 60 && { shoot ended; sleep 0.3; shoot ended-later; ack ended; }
wait_step swatch-after 30 && { sleep 0.3; shoot_series swatch-after 6 0.2; ack swatch-after; }
wait_step finished 30 && ack finished
[ -n "$frames_pid" ] && kill "$frames_pid" 2>/dev/null
for _ in $(seq 50); do
    kill -0 "$terminal_pid" 2>/dev/null || break
    sleep 0.1
done
python3 "$here/verdict.py" "$out" "$terminal $scenario $size" | tee "$out/verdict.txt"
