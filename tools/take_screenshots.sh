#!/bin/sh
# Takes the README's pictures of vaqapp: runs it in an 80x25 xterm on a
# virtual X display, types what an applicant would, and saves the window as
# title.png, menu.png, form.png and completion.png.
#
#   tools/take_screenshots.sh [VAQAPP [FOLDER]]    (default build/vaqapp docs)
#
# The program runs in a folder of its own, so its vaqapp.app lands there.
# Each picture is taken once the screen has faded in and waits for a key.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
vaqapp=$(realpath "${1:-build/vaqapp}")
folder=$(realpath "${2:-docs}")
"$here/ensure_packages.sh" xvfb xterm xdotool imagemagick fonts-dejavu-core

# Time a screen change takes: the sweep of the key prompt runs to its end
# (1.85 s), then a fade to black and one back (2 x 64 x 40 ms).
change_s=7

work=$(mktemp -d)
xvfb_pid=""
xterm_pid=""
finish() {
    for pid in $xterm_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null || true  # xterm is gone when vaqapp has ended
    done
    rm -rf "$work"
}
trap finish EXIT INT TERM

# A display number that no other X server holds.
display_number=90
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
    display_number=$((display_number + 1))
done
export DISPLAY=":$display_number"
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
done

# directColor: 24-bit colours as sent, not the nearest of xterm's 256.
mkdir "$work/run"
(cd "$work/run" && LC_ALL=C.UTF-8 exec xterm -geometry 80x25 -fa "DejaVu Sans Mono" -fs 13 \
    -b 6 +sb -bg black -fg grey -title vaqapp -xrm "XTerm*directColor: true" \
    -e env COLORTERM=truecolor TERM=xterm-256color "$vaqapp") &
xterm_pid=$!
window=$(timeout 20 xdotool search --sync --name '^vaqapp$' | head -n 1)
if [ -z "$window" ]; then
    echo "xterm opened no window on $DISPLAY" >&2
    exit 1
fi
xdotool windowfocus --sync "$window"

# snap NAME: the xterm window, as it is now, to FOLDER/NAME.png.
snap() {
    import -window "$window" "png:$folder/$1.png"
    echo "$folder/$1.png"
}

# type_line TEXT: an answer typed key by key, then Enter.
type_line() {
    xdotool type --delay 60 -- "$1"
    xdotool key Return
}

sleep "$change_s"  # the title fades in (2.56 s out, 0.64 s in) and the sweep starts
snap title
xdotool key Return
sleep "$change_s"
snap menu
xdotool key Return
sleep "$change_s"
type_line "ak"
type_line "asciikid"
type_line "since 1996"
xdotool type --delay 60 -- "none, looking for one"
sleep 1
snap form
xdotool key Return
type_line "blocktown, ansi union"
type_line "4 or 5"
type_line "yes"
type_line "no"
type_line "asciikid@example.org"
type_line "on irc, #asciiart"
sleep "$change_s"
snap completion
xdotool key space

# The run must have got to its end: the application file is there.
for _ in $(seq 30); do
    kill -0 "$xterm_pid" 2>/dev/null || break
    sleep 0.1
done
if [ ! -s "$work/run/vaqapp.app" ]; then
    echo "vaqapp wrote no vaqapp.app: the pictures do not show a whole run" >&2
    exit 1
fi
