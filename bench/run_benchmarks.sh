#!/bin/sh
# Runs every benchmark, prints each figure as NAME VALUE UNIT, then checks
# the targets. Exits 1 when a target is missed.
# Usage: run_benchmarks.sh FRAME_FIGURES TIMING_FIGURES VAQAPP WEB_DIR SSH_LINK_FIGURES
set -eu
figures=$(mktemp)
timings=$(mktemp)
trap 'rm -f "$figures" "$timings"' EXIT
"$1" >"$figures"
cat "$figures"
"$2" "$3" >"$timings"
cat "$timings" >>"$figures"
cat "$timings"
python3 "$(dirname "$0")/web_figures.py" "$4" >"$timings"
cat "$timings" >>"$figures"
cat "$timings"
"$5" "$3" >"$timings"
cat "$timings" >>"$figures"
cat "$timings"

awk '
{ value[$1] = $2 }
function check(ok, what) {
    printf "target %-62s %s\n", what, ok ? "met" : "MISSED"
    if (!ok) missed++
}
END {
    required = "title_draw_bytes fade_step_bytes_median fade_step_bytes_max fade_step_bytes_last fade_step_bound_median " \
        "rewriting_fade_step_bytes_median rewriting_fade_step_bytes_last " \
        "prompt_frame_bytes_median menu_switch_bytes echo_key_bytes " \
        "ncurses_title_draw_bytes ncurses_prompt_frame_bytes_median ncurses_menu_switch_bytes ncurses_echo_key_bytes " \
        "ours256_title_draw_bytes ours256_prompt_frame_bytes_median ours256_menu_switch_bytes ours256_echo_key_bytes " \
        "fade_step_cpu_us prompt_frame_cpu_us fade_out_wall_ratio sweep_wall_ratio full_run_cpu_share " \
        "writer_heap_allocations_per_frame device_heap_allocations " \
        "ours256_fade_step_bytes_median ncurses_fade_step_bytes_median ncurses_direct_fade_step_bytes_median " \
        "palette_fade_step_bytes_median palette_fade_step_bytes_max palette_fade_step_limit " \
        "slow_link_fade_wall_ratio slow_link_palette_fade_wall_ratio slow_link_full_run_wall_ratio " \
        "blocked_sigterm_exit_ms flood_resident_growth_kib flooded_sigterm_exit_ms " \
        "ssh_link_fade_wall_ratio ssh_link_rate_drop_fade_wall_ratio " \
        "ssh_link_palette_fade_wall_ratio ssh_link_long_palette_fade_wall_ratio " \
        "ssh_link_echo_ms ssh_link_sigterm_end_ms ssh_link_stray_answer_bytes ssh_link_full_run_wall_ratio " \
        "web_bytes web_first_picture_ms web_fade_out_wall_ratio"
    split(required, names, " ")
    for (i in names)
        if (!(names[i] in value))
            check(0, names[i] " reported")
    split("title_draw_bytes prompt_frame_bytes_median menu_switch_bytes echo_key_bytes", compared, " ")
    for (i in compared) {
        name = compared[i]
        check(value["ours256_" name] <= value["ncurses_" name], "ours256_" name " <= ncurses_" name)
    }
    check(value["fade_step_bytes_median"] <= 2.0 * value["fade_step_bound_median"],
          "fade_step_bytes_median <= 2.0 x fade_step_bound_median")
    check(value["ours256_fade_step_bytes_median"] <= value["ncurses_fade_step_bytes_median"],
          "ours256_fade_step_bytes_median <= ncurses_fade_step_bytes_median")
    check(value["fade_step_bytes_median"] <= value["ncurses_direct_fade_step_bytes_median"],
          "fade_step_bytes_median <= ncurses_direct_fade_step_bytes_median")
    check(value["palette_fade_step_bytes_median"] <= 1.25 * value["palette_fade_step_limit"],
          "palette_fade_step_bytes_median <= 1.25 x palette_fade_step_limit")
    check(value["fade_step_bytes_max"] < 40000, "fade_step_bytes_max < 40 KB")
    check(value["fade_step_bytes_last"] < 20, "fade_step_bytes_last < 20")
    check(value["fade_step_cpu_us"] < 1000, "fade_step_cpu_us < 1000")
    check(value["fade_out_wall_ratio"] >= 1 && value["fade_out_wall_ratio"] <= 1.02, "fade_out_wall_ratio in 1.00..1.02")
    check(value["sweep_wall_ratio"] >= 1 && value["sweep_wall_ratio"] <= 1.02, "sweep_wall_ratio in 1.00..1.02")
    check(value["full_run_cpu_share"] < 2, "full_run_cpu_share < 2 %")
    check(value["slow_link_fade_wall_ratio"] <= 1.05, "slow_link_fade_wall_ratio <= 1.05")
    check(value["slow_link_palette_fade_wall_ratio"] <= 1.02, "slow_link_palette_fade_wall_ratio <= 1.02")
    check(value["slow_link_full_run_wall_ratio"] <= 1.05, "slow_link_full_run_wall_ratio <= 1.05")
    check(value["blocked_sigterm_exit_ms"] <= 600, "blocked_sigterm_exit_ms <= 600")
    check(value["flood_resident_growth_kib"] <= 1024, "flood_resident_growth_kib <= 1024")
    check(value["flooded_sigterm_exit_ms"] <= 500, "flooded_sigterm_exit_ms <= 500")
    check(value["ssh_link_fade_wall_ratio"] <= 1.05, "ssh_link_fade_wall_ratio <= 1.05")
    check(value["ssh_link_rate_drop_fade_wall_ratio"] <= 1.45, "ssh_link_rate_drop_fade_wall_ratio <= 1.45")
    check(value["ssh_link_palette_fade_wall_ratio"] <= 1.05, "ssh_link_palette_fade_wall_ratio <= 1.05")
    check(value["ssh_link_long_palette_fade_wall_ratio"] <= 1.05, "ssh_link_long_palette_fade_wall_ratio <= 1.05")
    check(value["ssh_link_echo_ms"] <= 60, "ssh_link_echo_ms <= 60")
    check(value["ssh_link_sigterm_end_ms"] <= 600, "ssh_link_sigterm_end_ms <= 600")
    check(value["ssh_link_stray_answer_bytes"] == 0, "ssh_link_stray_answer_bytes = 0")
    check(value["ssh_link_full_run_wall_ratio"] <= 1.05, "ssh_link_full_run_wall_ratio <= 1.05")
    check(value["writer_heap_allocations_per_frame"] == 0 && value["device_heap_allocations"] == 0,
          "no heap allocation per frame")
    check(value["web_bytes"] <= 512 * 1024, "web_bytes <= 512 KB")
    check(value["web_first_picture_ms"] <= 300, "web_first_picture_ms <= 300")
    check(value["web_fade_out_wall_ratio"] >= 1 && value["web_fade_out_wall_ratio"] <= 1.02,
          "web_fade_out_wall_ratio in 1.00..1.02")
    exit missed > 0
}' "$figures"
