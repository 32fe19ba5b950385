#!/bin/sh
# Runs on the console's tty1 in the rig's tiny Linux (busybox sh): draws the
# swatch, runs vaqapp with TERM=linux in a folder of its own, draws the
# swatch again, and keeps a shell afterwards.
#
# Tells run.py each step on the serial line (`STEP NAME`), with `stty -a`
# before and after, vaqapp's exit code (`EXIT N`) and whether it wrote its
# file (`FILE N lines`, `FILE none`); at each step it waits for Enter on the
# console (run.py takes its screendump first, then sends it).
export TERM=linux HOME=/tmp PATH=/bin
serial=/dev/ttyS0

say() { echo "$*" >"$serial"; }

step() {
    say "STEP $1"
    read -r _
}

# The swatch the real terminals' rig draws, read the same way: a
# reverse-video ruler in row 1, the 16 entries in rows 2 to 4 as blocks of 5
# columns, the cursor at row 6, column 14. The console takes SGR 100-107 as
# 40-47, so the blocks are full-block glyphs in the foreground colour, bold
# for entries 8 to 15.
swatch() {
    block='\342\226\210\342\226\210\342\226\210\342\226\210\342\226\210'
    printf '\033[m\033[H\033[J\033[7m%80s\033[m' ''
    for row in 2 3 4; do
        printf '\033[%d;1H' "$row"
        for entry in 0 1 2 3 4 5 6 7; do printf '\033[0;3%dm%b' "$entry" "$block"; done
        for entry in 0 1 2 3 4 5 6 7; do printf '\033[1;3%dm%b' "$entry" "$block"; done
        printf '\033[m'
    done
    printf '\033[6;1Hcursor here: '
}

record() {
    stty -a | sed "s/^/stty-$1 /" >"$serial"
    swatch
    step "swatch-$1"
}

stty -a >/dev/null  # the line settings as the kernel gives them
record before
mkdir -p /tmp/run
cd /tmp/run || exit 1
say "STEP started"
/bin/vaqapp
status=$?
say "EXIT $status"
if [ -e vaqapp.app ]; then say "FILE $(wc -l <vaqapp.app) lines"; else say "FILE none"; fi
step ended
record after
say "STEP shell"
exec sh
