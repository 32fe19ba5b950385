#!/usr/bin/env python3
"""Runs vaqapp on the Linux console in QEMU, Debian's kernel and a tiny
initramfs, types what an applicant would through QEMU's monitor (`sendkey`),
takes `screendump` pictures, and prints a verdict.

   tools/linux_console/run.py SCENARIO DISPLAY [OUT [VAQAPP]]

SCENARIO:
  whole    the whole job: Enter at the title, Enter on the menu, ten
           answers, a key at the completion screen
  ctrl-up  on the menu Ctrl+Up, Ctrl+Down, then plain Down, each pictured;
           then Esc. Ctrl+Up and Ctrl+Down should leave the menu as it was,
           plain Down switch it
  esc      Esc on the menu
Every scenario compares the swatch inside.sh draws before and after vaqapp
(the palette after the end), and `stty -a` before and after.
DISPLAY: vga-text, vesafb-8, vesafb-16, vesafb-24, vesafb-32, bochs-drm,
efifb (UEFI firmware, slow to boot without KVM), or all.
OUT is rig-out/console-SCENARIO-DISPLAY beside the work tree unless given,
VAQAPP build/vaqapp. Pictures are OUT/*.png, the verdict OUT/verdict.txt.
Installs the Debian packages it needs where missing.
"""
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "real_terminals"))

from qemu_console import DISPLAYS, Machine, kernel_version  # noqa: E402
from screen_pictures import cursor_look, read_image, swatch_colours, text_area  # noqa: E402

PACKAGES = ["qemu-system-x86", "linux-image-amd64", "busybox-static", "cpio", "kmod", "imagemagick", "ovmf"]
# The sweep of the key prompt runs to its end (1.85 s), then a fade to black
# and one back (2 x 64 x 40 ms); an emulated machine is given more.
CHANGE_S = 8
ANSWERS = ["ak", "asciikid", "since 1996", "none, looking for one", "blocktown, ansi union",
           "4 or 5", "yes", "no", "asciikid@example.org", "on irc, #asciiart"]


def title_to_menu(machine):
    time.sleep(CHANGE_S)
    machine.shoot("title")
    machine.key("ret")
    time.sleep(CHANGE_S)
    machine.shoot("menu")


def scenario_whole(machine, findings):
    title_to_menu(machine)
    machine.key("ret")
    time.sleep(CHANGE_S)
    for number, answer in enumerate(ANSWERS, 1):
        machine.type_text(answer)
        if number == 4:
            time.sleep(0.5)
            for index in range(1, 4):
                machine.shoot(f"form-cursor-{index}")
                time.sleep(0.2)
        machine.key("ret")
    time.sleep(CHANGE_S)
    machine.shoot("completion")
    machine.key("spc")


def highlighted_row(path):
    """The console row (16 pixels each) with the most lit pixels below the
    prompt: the menu's highlighted item, a bar of colour across its width.
    (The prompt's sweep and the cursor's blink change other rows.)"""
    width, height, pixels = read_image(path)
    lit = []
    for row in range(height // 16):
        band = pixels[3 * width * 16 * row:3 * width * 16 * (row + 1)]
        lit.append(sum(1 for at in range(0, len(band), 3) if band[at:at + 3] != b"\0\0\0"))
    return max(range(5, len(lit)), key=lambda row: lit[row])


def scenario_ctrl_up(machine, findings):
    title_to_menu(machine)
    row = highlighted_row(f"{machine.out}/menu.png")
    for key in ("ctrl-up", "ctrl-down", "down"):
        machine.key(key)
        time.sleep(1.5)
        machine.shoot(f"menu-after-{key}")
        new_row = highlighted_row(f"{machine.out}/menu-after-{key}.png")
        findings.append(f"menu after {key}: " + (f"SWITCHED (row {row} to {new_row})" if new_row != row
                                                  else f"as it was (row {row})"))
        row = new_row
    machine.key("esc")


def scenario_esc(machine, findings):
    title_to_menu(machine)
    machine.key("esc")


SCENARIOS = {"whole": scenario_whole, "ctrl-up": scenario_ctrl_up, "esc": scenario_esc}


def stty_of(serial, moment):
    return " ".join(line.split(" ", 1)[1] for line in serial.splitlines()
                    if line.startswith(f"stty-{moment} ")).split()


def swatch_findings(out):
    try:
        area = text_area(read_image(f"{out}/swatch-before-3.png"))
    except ValueError:
        return [f"swatch: not found in {out}/swatch-before-3.png"]
    old = swatch_colours(f"{out}/swatch-before-3.png", area)
    new = swatch_colours(f"{out}/swatch-after-3.png", area)
    changed = [f"{n}:#%02x%02x%02x->#%02x%02x%02x" % (old[n] + new[n]) for n in range(16) if old[n] != new[n]]
    look_old, look_new = cursor_look(out, "swatch-before", area), cursor_look(out, "swatch-after", area)
    return ["swatch before/after: " + ("equal" if not changed else "DIFFERENT " + " ".join(changed)),
            f"cursor before: {look_old}; after: {look_new}" + ("" if look_old == look_new else "  DIFFERENT")]


def run(scenario, display, out, vaqapp):
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    version = kernel_version()
    initramfs = os.path.join(out, "initramfs.cpio.gz")
    subprocess.run([os.path.join(HERE, "build_initramfs.sh"), vaqapp, version, initramfs,
                    DISPLAYS[display][2] or ""], check=True)
    machine = Machine(f"/boot/vmlinuz-{version}", initramfs, display, out)
    findings = [f"run: console {scenario} {display}"]
    try:
        machine.start()
        started = time.monotonic()
        machine.wait_for(r"^STEP swatch-before$", 300)
        findings.append(f"boot: {time.monotonic() - started:.1f} s")
        steady_shots(machine, "swatch-before")
        machine.key("ret")
        machine.wait_for(r"^STEP started$", 30)
        SCENARIOS[scenario](machine, findings)
        exit_code = machine.wait_for(r"^EXIT (\d+)$", 60).group(1)
        machine.wait_for(r"^STEP ended$", 10)
        machine.shoot("ended")
        machine.key("ret")
        machine.wait_for(r"^STEP swatch-after$", 30)
        steady_shots(machine, "swatch-after")
        machine.key("ret")
        machine.wait_for(r"^STEP shell$", 10)
        findings.append(f"exit code: {exit_code}")
        serial = machine.serial()
        findings.append("vaqapp.app: " + machine.wait_for(r"^FILE (.*)$", 5).group(1))
        findings += [line for line in serial.splitlines() if line.startswith("display: ")]
        old, new = stty_of(serial, "before"), stty_of(serial, "after")
        only_old, only_new = [s for s in old if s not in new], [s for s in new if s not in old]
        findings.append("stty before/after: " + ("equal" if not only_old and not only_new else
                        f"DIFFERENT: before: {' '.join(only_old)}; after: {' '.join(only_new)}"))
        findings += swatch_findings(out)
    except (RuntimeError, TimeoutError) as problem:
        findings.append(f"rig: {problem}")
    finally:
        machine.stop()
    with open(os.path.join(out, "verdict.txt"), "w") as file:
        file.write("\n".join(findings) + "\n")
    print("\n".join(findings))


def steady_shots(machine, name):
    """Eight pictures 0.1 s apart (and the time a screendump takes): a
    blinking cursor shows in some only."""
    time.sleep(0.5)
    for index in range(1, 9):
        machine.shoot(f"{name}-{index}")
        time.sleep(0.1)


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in SCENARIOS or sys.argv[2] not in [*DISPLAYS, "all"]:
        print(__doc__, file=sys.stderr)
        return 2
    subprocess.run([os.path.join(ROOT, "tools", "ensure_packages.sh"), *PACKAGES], check=True)
    scenario = sys.argv[1]
    displays = list(DISPLAYS) if sys.argv[2] == "all" else [sys.argv[2]]
    vaqapp = os.path.realpath(sys.argv[4] if len(sys.argv) > 4 else os.path.join(ROOT, "build", "vaqapp"))
    for display in displays:
        default_out = os.path.join(ROOT, "..", "rig-out", f"console-{scenario}-{display}")
        out = os.path.realpath(sys.argv[3] if len(sys.argv) > 3 and len(displays) == 1 else default_out)
        run(scenario, display, out, vaqapp)
    return 0


if __name__ == "__main__":
    sys.exit(main())
