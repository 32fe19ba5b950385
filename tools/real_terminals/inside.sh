#!/bin/bash
# Runs inside the terminal under test: records what the terminal is like,
# runs vaqapp, records it again, and tells run.sh each step through files.
#
#   inside.sh VAQAPP OUT
#
# At each step NAME it writes OUT/step.NAME and waits for run.sh to answer
# with OUT/ack.NAME (run.sh takes its screenshots in between). Recorded in
# OUT: stty-before.txt, stty-after.txt (and stty-stopped.txt after Ctrl-Z),
# query-*.txt (what the terminal says of its palette, cursor colour and
# cursor shape), tty.txt, vaqapp.pid, exit-code.txt, and vaqapp's folder
# run/; run.sh adds vaqapp.trace.
# Job control is on, so a vaqapp stopped by Ctrl-Z comes back here, its
# terminal is recorded, and `fg` brings it back.
set -u -m
vaqapp=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)

# step NAME: says NAME is reached and waits until run.sh has seen it.
step() {
    : >"$out/step.$1"
    while [ ! -e "$out/ack.$1" ]; do sleep 0.05; done
}

# swatch: a ruler across row 1 in reverse video (it shows run.sh's
# verdict where the text area is and how large a cell), the 16 palette
# entries as blocks of 5 columns (16 x 5 = 80, the whole width) in rows 2 to
# 4, then the cursor at a known place: row 6, column 14, blanks around it.
swatch() {
    printf '\033[m\033[H\033[2J\033[7m%80s\033[m' ''
    local row entry
    for row in 2 3 4; do
        printf '\033[%d;1H' "$row"
        for entry in $(seq 0 15); do
            if [ "$entry" -lt 8 ]; then
                printf '\033[%dm     ' $((40 + entry))
            else
                printf '\033[%dm     ' $((100 + entry - 8))
            fi
        done
        printf '\033[m'
    done
    printf '\033[6;1Hcursor here: '
}

# record NAME: the terminal's line settings and answers, and its swatch.
record() {
    stty -a >"$out/stty-$1.txt"
    python3 "$here/terminal_query.py" >"$out/query-$1.txt" 2>&1
    swatch
    step "swatch-$1"
}

record before
mkdir -p "$out/run"
cd "$out/run" || exit 1
step started
# run.sh traces vaqapp from outside (strace -p), so that Ctrl-Z stops vaqapp
# itself and this shell sees it; the shell in front of vaqapp leaves its
# process id and waits until the tracing has begun.
tty >"$out/tty.txt"
sh -c 'echo $$ >"$1"; while [ ! -e "$2" ]; do sleep 0.02; done; exec "$3"' \
    sh "$out/vaqapp.pid" "$out/traced" "$vaqapp"
status=$?
if [ "$status" -eq 148 ]; then  # stopped by Ctrl-Z: the terminal as the shell now has it
    record stopped
    fg
    status=$?
fi
echo "$status" >"$out/exit-code.txt"
step ended  # the last screen as vaqapp left it
record after
step finished
