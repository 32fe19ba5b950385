# What an applicant does in each scenario, for run.sh (sourced, bash).
# shellcheck shell=bash disable=SC2034,SC2154 # sourced by run.sh, which sets what is used here
#
# scenario_names: the names run.sh knows.
# scenario_NAME: runs once vaqapp has started; sends keys with xdotool and
#   takes the named screenshots. It may use run.sh's keys, type_line, shoot,
#   shoot_series, wait_step, ack, and $out.
#   whole    the whole job: Enter at the title, Enter on the menu, ten
#            answers, a key at the completion screen
#   sigterm  SIGTERM in the middle of the fade from the menu to the form
#   ctrl-z   Ctrl-Z on the form, then (inside.sh) `fg`, then the rest of the job
#   esc      Esc on the menu
scenario_names="whole sigterm ctrl-z esc"

# Time a screen change takes: the sweep of the key prompt runs to its end
# (1.85 s), then a fade to black and one back (2 x 64 x 40 ms).
change_s=7

answers_before_cut=("ak" "asciikid" "since 1996")
answers_after_cut=("blocktown, ansi union" "4 or 5" "yes" "no" "asciikid@example.org" "on irc, #asciiart")

title_and_menu() {
    sleep "$change_s"
    shoot title
    keys Return
    sleep "$change_s"
    shoot menu
}

# The form up to the fourth answer half typed, the cursor on its line.
form_to_fourth_answer() {
    keys Return
    sleep "$change_s"
    shoot form-first
    local answer
    for answer in "${answers_before_cut[@]}"; do type_line "$answer"; done
    xdotool type --delay 60 -- "none, looking"
    sleep 0.5
    shoot_series form-cursor 6 0.15
    # A space moves the cursor a cell on and shows nothing else: where no
    # picture differs from another, no cursor is drawn on the answer line.
    keys space
    sleep 0.3
    shoot_series form-cursor-moved 3 0.15
    keys BackSpace
}

form_to_completion() {
    xdotool type --delay 60 -- " for one"
    keys Return
    local answer
    for answer in "${answers_after_cut[@]}"; do type_line "$answer"; done
    sleep "$change_s"
    shoot completion
    keys space
}

scenario_whole() {
    title_and_menu
    form_to_fourth_answer
    form_to_completion
}

scenario_sigterm() {
    title_and_menu
    keys Return
    sleep 1.2
    shoot before-sigterm
    kill -TERM "$(cat "$out/vaqapp.pid")"
}

scenario_ctrl-z() {
    title_and_menu
    form_to_fourth_answer
    keys ctrl+z
    wait_step swatch-stopped
    shoot_series swatch-stopped 6 0.2
    ack swatch-stopped
    sleep 2
    shoot resumed
    form_to_completion
}

scenario_esc() {
    title_and_menu
    keys Escape
}
