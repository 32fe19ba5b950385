#!/bin/bash
# Runs vaqapp as a door of a board in SyncTERM: vaqapp behind telnetd on
# loopback (login.sh gives each session a folder of its own), SyncTERM on a
# virtual X display connected to it by telnet, keys typed by xdotool so that
# SyncTERM makes its own bytes, screenshots of every screen, and a verdict
# per applicant (verdict.py): the application file byte for byte, the
# palette given back, what vaqapp wrote and read.
#
#   SYNCTERM=/path/to/syncterm tools/board_terminal/run.sh [SCENARIO [OUT [VAQAPP]]]
#
# SYNCTERM is a SyncTERM built from its public source (the SynchronetBBS/sbbs
# repository, src/syncterm), with X11. SCENARIO is one of
#   whole        the whole job, SyncTERM's status line off (80x25)
#   status-line  SyncTERM as it starts, its status line on (80x24): the
#                size notice, then the caller hangs up
#   two          two applicants at once on two nodes, the whole job each,
#                the second a few seconds after the first, each with the
#                DOOR32.SYS of its node (`--dropfile`)
#   escape       the job ended by Esc on the menu: no file, the palette back
#   interrupt    the job ended by Ctrl-C halfway through an answer on the
#                form: no file, the palette back
# (whole unless given). OUT is board-out/SCENARIO beside the work tree
# unless given, VAQAPP build/vaqapp. Installs the Debian packages it needs
# where missing. OUT/applicant-K/ has applicant K's screenshots (swatch-*,
# title, menu, form-first, form, completion, ended, size-notice) and
# verdict.txt; OUT/sessions/K the board's side of session K (login.sh).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
scenario=${1:-whole}
out=$(realpath -m "${2:-$root/../board-out/$scenario}")
vaqapp=$(realpath "${3:-$root/build/vaqapp}")
case "$scenario" in whole | status-line | two | escape | interrupt) ;; *) echo "unknown scenario: $scenario" >&2; exit 2 ;; esac
if [ -z "${SYNCTERM:-}" ] || [ ! -x "$SYNCTERM" ]; then
    echo "SYNCTERM must name a syncterm program built from its public source (SynchronetBBS/sbbs, src/syncterm)" >&2
    exit 2
fi
"$root/tools/ensure_packages.sh" xvfb xdotool imagemagick strace python3 inetutils-telnetd

rm -rf "$out"
mkdir -p "$out/sessions" "$out/applications"
rig_work=$(mktemp -d)
: >"$rig_work/pids"
finish() {
    local pid
    : >"$out/done"  # login.sh waits for no more steps
    for pid in $(tac "$rig_work/pids"); do kill "$pid" 2>/dev/null || true; done
    rm -rf "$rig_work"
}
trap finish EXIT INT TERM

# --- the board ---

drop=""
[ "$scenario" = two ] && drop=door32
python3 "$here/board_server.py" "$rig_work/port" "$out/telnetd.log" -- \
    "$(command -v telnetd || echo /usr/sbin/telnetd)" -h -E "$here/login.sh $out $vaqapp $drop" &
echo $! >>"$rig_work/pids"
for _ in $(seq 100); do [ -s "$rig_work/port" ] && break; sleep 0.05; done
port=$(cat "$rig_work/port")

# --- an applicant: a display, SyncTERM, keys and screenshots ---

# Time a screen change takes: the key prompt's sweep, a fade out and back.
change_s=7

# The answers of applicant K, one a line; the first's handle has an é.
answers() {
    if [ "$1" = 1 ]; then
        printf '%s\n' "ak" "kid café" "since 1996" "none, looking for one" "blocktown, ansi union" \
            "4 or 5" "yes" "no" "asciikid@example.org" "on irc, #asciiart"
    else
        printf '%s\n' "zz" "second node" "a year" "none" "none" "1" "no" "yes" "zz@example.org" "by mail"
    fi
}

# applicant K [KIND]: runs applicant K's job; KIND "status-line" leaves
# SyncTERM's status line on and only waits for the size notice, "escape"
# and "interrupt" end the job early as those scenarios say.
applicant() {
    local number=$1 kind=${2:-whole}
    local mine="$out/applicant-$number" session="$out/sessions/$number"
    mkdir -p "$mine/home"
    answers "$number" >"$mine/answers.txt"
    head -n 1 "$mine/answers.txt" >"$mine/handle.txt"  # the board's name for the caller
    Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$mine/display" >"$mine/xvfb.log" 2>&1 &
    echo $! >>"$rig_work/pids"
    for _ in $(seq 100); do [ -s "$mine/display" ] && break; sleep 0.1; done
    DISPLAY=":$(head -n 1 "$mine/display")"
    export DISPLAY
    local status_option=-c
    [ "$kind" = status-line ] && status_option=""
    # shellcheck disable=SC2086 # no option when the status line stays
    HOME="$mine/home" "$SYNCTERM" -iXW -q $status_option "telnet://127.0.0.1:$port" >"$mine/syncterm.log" 2>&1 &
    local syncterm_pid=$!
    echo "$syncterm_pid" >>"$rig_work/pids"

    wait_step() {
        local tries=$((${2:-60} * 20))
        while [ ! -e "$session/step.$1" ]; do
            tries=$((tries - 1))
            if [ "$tries" -le 0 ] || ! kill -0 "$syncterm_pid" 2>/dev/null; then
                echo "no step $1 from the session" >>"$mine/rig-errors.txt"
                return 1
            fi
            sleep 0.05
        done
    }
    ack() { : >"$session/ack.$1"; }
    shoot() { import -window "$window" "png:$mine/$1.png"; }
    shoot_series() {
        local index
        for index in $(seq "$2"); do shoot "$1-$index"; sleep "$3"; done
    }
    keys() { xdotool key --delay 80 "$@"; }
    type_line() { xdotool type --delay 60 -- "$1"; keys Return; }
    to_form() { keys Return; sleep "$change_s"; shoot form-first; }

    wait_step swatch-before 60 || return 0
    local window
    window=$(xdotool search --onlyvisible --name '^SyncTERM' | head -n 1)
    xdotool windowfocus "$window" 2>/dev/null || true
    sleep 0.5
    shoot_series swatch-before 6 0.2
    ack swatch-before
    wait_step started || return 0
    ack started
    sleep "$change_s"
    if [ "$kind" = status-line ]; then
        shoot size-notice
        kill "$syncterm_pid"  # the caller hangs up
        for _ in $(seq 100); do [ -e "$session/exit-code.txt" ] && break; sleep 0.1; done
        return 0
    fi
    shoot title
    keys Return
    sleep "$change_s"
    shoot menu
    case "$kind" in
    escape) keys Escape ;;
    interrupt)
        to_form
        xdotool type --delay 60 -- "half an ans"
        keys ctrl+c
        ;;
    *)
        to_form
        local answer
        while IFS= read -r answer; do type_line "$answer"; done <"$mine/answers.txt"
        sleep 0.5
        shoot form
        sleep "$change_s"
        shoot completion
        keys space
        ;;
    esac
    wait_step ended 60 || return 0
    sleep 0.5
    shoot ended
    ack ended
    wait_step swatch-after 30 || return 0
    sleep 0.5
    shoot_series swatch-after 6 0.2
    ack swatch-after
    wait_step finished 30 || return 0
    ack finished
    sleep 0.5
}

case "$scenario" in
whole) applicant 1 ;;
status-line | escape | interrupt) applicant 1 "$scenario" ;;
two)
    applicant 1 &
    first=$!
    for _ in $(seq 200); do [ -e "$out/sessions/1/step.started" ] && break; sleep 0.05; done
    sleep 3
    applicant 2 &
    wait "$first" $!
    ;;
esac
python3 "$here/verdict.py" "$out" "$scenario" | tee "$out/verdict.txt"
