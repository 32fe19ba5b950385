#!/bin/bash
# The board's login step, run by telnetd in the caller's pseudo-terminal
# (TERM as the caller's telnet said): a folder of its own per session, the
# terminal recorded before and after, vaqapp run as a stdio door in between,
# every byte it reads and writes on the terminal traced.
#
#   login.sh OUT VAQAPP [DROP]
#
# The session's folder is OUT/sessions/N, N the sessions' order. At each
# step NAME it writes step.NAME there and waits (two minutes at most) for
# run.sh's ack.NAME (none once OUT/done is there), screenshots taken in
# between. Recorded there: term.txt,
# stty-before.txt, stty-after.txt, vaqapp.trace, exit-code.txt and vaqapp's
# folder run/. Where vaqapp takes `--applications DIR`, every session's
# applications go into OUT/applications. DROP "door32" writes a DOOR32.SYS
# into the session's folder as a board writes one into the node's (the
# node the session's number, the handle OUT/applicant-N/handle.txt) and
# passes it with `--dropfile`.
set -u
out=$1
vaqapp=$2
drop=${3:-}
session=""
for number in $(seq 1 99); do
    mkdir "$out/sessions/$number" 2>/dev/null && { session=$out/sessions/$number; break; }
done
[ -n "$session" ] || exit 1

step() {
    : >"$session/step.$1"
    for _ in $(seq 2400); do
        [ -e "$session/ack.$1" ] && return 0
        [ -e "$out/done" ] && return 1
        sleep 0.05
    done
}

# The swatch as run.sh's verdict reads it (tools/real_terminals): a ruler
# across row 1 in reverse video, the 16 colours as blocks of 5 columns in
# rows 2 to 4, the cursor at row 6, column 14. Full blocks (code page 437
# 0xdb) in the foreground colours, as CTerm takes bright backgrounds only
# in a mode of its own.
swatch() {
    printf '\033[m\033[H\033[2J\033[7m%80s\033[m' ''
    local row entry
    for row in 2 3 4; do
        printf '\033[%d;1H' "$row"
        for entry in $(seq 0 15); do
            if [ "$entry" -lt 8 ]; then
                printf '\033[%dm\333\333\333\333\333' $((30 + entry))
            else
                printf '\033[%dm\333\333\333\333\333' $((90 + entry - 8))
            fi
        done
        printf '\033[m'
    done
    printf '\033[6;1Hcursor here: '
}

# door32 NODE HANDLE: a DOOR32.SYS of a telnet caller with an ANSI
# terminal, lines ending with CR LF.
door32() {
    printf '%s\r\n' 2 0 38400 "board_terminal rig" 1 "$2" "$2" 10 60 1 "$1"
}

echo "$TERM" >"$session/term.txt"
stty -a >"$session/stty-before.txt"
swatch
step swatch-before
mkdir -p "$session/run" "$out/applications"
cd "$session/run" || exit 1
door=()
"$vaqapp" --help 2>/dev/null | grep -q -- '--applications' && door=(--applications "$out/applications")
if [ "$drop" = door32 ]; then
    door32 "$number" "$(cat "$out/applicant-$number/handle.txt" 2>/dev/null)" >"$session/DOOR32.SYS"
    door+=(--dropfile "$session/DOOR32.SYS")
fi
step started
strace -qq -e trace=read,write -P "$(tty)" -xx -s 1000000 -o "$session/vaqapp.trace" "$vaqapp" "${door[@]}"
echo "$?" >"$session/exit-code.txt"
step ended
stty -a >"$session/stty-after.txt"
swatch
step swatch-after
step finished
