# How each terminal is started, for run.sh (sourced, bash).
# shellcheck shell=bash disable=SC2034,SC2154 # sourced by run.sh, which sets what is used here
#
# terminal_names: the names run.sh knows.
# terminal_packages NAME: the Debian packages that terminal needs.
# terminal_command NAME COLUMNS ROWS COMMAND...: sets the array `command`
#   to start terminal NAME at COLUMNS x ROWS running COMMAND, in its own
#   default colours and font settings (as a user finds it), DejaVu Sans Mono
#   where a font must be named. Files it needs go in the folder $rig_work.
# Variants: xterm runs with TERM=xterm as well as TERM=xterm-256color and
# COLORTERM=truecolor; xterm-meta with metaSendsEscape; tmux and screen
# run inside an xterm (xterm-256color), their status lines off so the pane
# is the whole window.

terminal_names="xterm xterm-truecolor xterm-meta urxvt kitty alacritty konsole xfce4-terminal gnome-terminal mlterm tmux screen"

terminal_packages() {
    case $1 in
        xterm*) echo xterm ;;
        urxvt) echo rxvt-unicode ;;
        kitty) echo kitty libgl1-mesa-dri ;;
        alacritty) echo alacritty libgl1-mesa-dri ;;
        konsole) echo konsole ;;
        xfce4-terminal) echo xfce4-terminal dbus-daemon ;;
        gnome-terminal) echo gnome-terminal dbus-daemon ;;
        mlterm) echo mlterm ;;
        tmux) echo xterm tmux ;;
        screen) echo xterm screen ;;
        *) echo "unknown terminal: $1" >&2; return 1 ;;
    esac
}

# The environment vaqapp sees in each variant; the others keep their own.
xterm_env=(env -u COLORTERM TERM=xterm)
truecolor_env=(env COLORTERM=truecolor TERM=xterm-256color)

terminal_command() {
    local name=$1 columns=$2 rows=$3
    shift 3
    local geometry="${columns}x${rows}"
    local xterm_base=(xterm -geometry "$geometry" -fa "DejaVu Sans Mono" -fs 12 +sb -title vaqapp-rig)
    case $name in
        xterm) command=("${xterm_base[@]}" -e "${xterm_env[@]}" "$@") ;;
        xterm-truecolor)
            command=("${xterm_base[@]}" -xrm "XTerm*directColor: true" -e "${truecolor_env[@]}" "$@") ;;
        xterm-meta)
            command=("${xterm_base[@]}" -xrm "XTerm*metaSendsEscape: true" -e "${xterm_env[@]}" "$@") ;;
        urxvt) command=(urxvt -geometry "$geometry" -fn "xft:DejaVu Sans Mono:pixelsize=16" -title vaqapp-rig -e "$@") ;;
        kitty)
            command=(env LIBGL_ALWAYS_SOFTWARE=1 kitty -o remember_window_size=no
                -o initial_window_width="${columns}c" -o initial_window_height="${rows}c"
                -o font_family="DejaVu Sans Mono" -o font_size=12 --title vaqapp-rig "$@") ;;
        alacritty)
            command=(env LIBGL_ALWAYS_SOFTWARE=1 alacritty -o window.dimensions.columns="$columns"
                -o window.dimensions.lines="$rows" -o font.normal.family="DejaVu Sans Mono"
                --title vaqapp-rig -e "$@") ;;
        konsole)
            command=(konsole --nofork --separate --hide-menubar --hide-tabbar
                -p TerminalColumns="$columns" -p TerminalRows="$rows" -e "$@") ;;
        xfce4-terminal)
            command=(dbus-run-session -- xfce4-terminal --disable-server --geometry "$geometry"
                --hide-menubar --hide-toolbar --title vaqapp-rig -x "$@") ;;
        gnome-terminal)
            command=(dbus-run-session -- gnome-terminal --wait --geometry "$geometry" --hide-menubar -- "$@") ;;
        mlterm) command=(mlterm -g "$geometry" -T vaqapp-rig --fontsize 14 -e "$@") ;;
        tmux)
            command=("${xterm_base[@]}" -e "${truecolor_env[@]}" tmux -L "vaqapp-rig-$$" -f /dev/null
                new-session "tmux set -g status off; exec $(printf '%q ' "$@")") ;;
        screen)
            printf 'startup_message off\n' >"$rig_work/screenrc"
            command=("${xterm_base[@]}" -e "${truecolor_env[@]}" screen -c "$rig_work/screenrc" -S "vaqapp-rig-$$" "$@") ;;
        *) echo "unknown terminal: $name" >&2; return 1 ;;
    esac
}
