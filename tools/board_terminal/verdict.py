#!/usr/bin/env python3
"""The verdict on one run of run.sh, from what it left in its folder.

   verdict.py OUT [SCENARIO]

Per applicant K (OUT/applicant-K, the board's side in OUT/sessions/K): the
exit code, TERM and the size the board saw, the application file byte for
byte (the answers as code page 437, as a board's terminal types them), the
swatch before and after (SyncTERM's palette given back), and what vaqapp
wrote and read on the terminal: bytes of UTF-8, OSC strings ended by BEL
(CTerm rings the bell at each), autowrap off and on again, palette mode,
size requests, the bytes of the é typed. Where vaqapp took `--applications`,
every application in OUT/applications is matched to one applicant, and
where the board gave it a DOOR32.SYS, the file's name has the node and the
handle. After the scenario status-line (the size notice, then a hang-up)
neither the file nor the palette after is asked for, but the notice with
its advice and the program still waiting when the caller hung up (no exit
code of its own); after escape and interrupt (the job ended early) the
palette after and no file at all. The exit code is the one each end has.
Prints
one line per finding, a line `verdict: ...` per applicant and a last line
`verdict: ...` for the run.
"""
import glob
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "real_terminals"))
from screen_pictures import read_image, swatch_colours, text_area  # noqa: E402

BANNER = b".o-> VaQ application generator <-o."
LABELS = [b"initials: ", b"full handle: ", b"been doing this fer: ", b"current afils: ", b"previous afils: ",
          b"can do this much werk a month: ", b"does he have internet access: ", b"does this fool run a bbs: ",
          b"email addresss: ", b"j00 can contact him like this: "]


def expected_file(answers):
    lines = [BANNER, b""] + [label + answer.encode("cp437") for label, answer in zip(LABELS, answers)]
    return b"".join(line + b"\r\n" for line in lines + [b"", b"", BANNER])


def traced(path, call):
    """The bytes of every CALL (read or write) in strace -xx's log."""
    data = bytearray()
    if os.path.exists(path):
        for line in open(path):
            found = re.match(call + r'\(\d+, "((?:\\x[0-9a-f]{2})*)"', line)
            if found:
                data += bytes.fromhex(found.group(1).replace("\\x", ""))
    return bytes(data)


# What UTF-8 of the screens and notices would encode: the glyphs of code
# page 437 beyond ASCII and Latin-1's letters and signs (× among them).
# Code page 437 bytes themselves often read as UTF-8 too (█░ as U+06F0),
# though seldom as one of these.
CP437_GLYPHS = set(bytes(range(0x80, 0x100)).decode("cp437")) | set(bytes(range(0xa0, 0x100)).decode("latin-1"))


def utf8_sequences(data):
    """How many of those glyphs the bytes hold as UTF-8."""
    found = re.findall(rb"[\xc2-\xdf][\x80-\xbf]|[\xe0-\xef][\x80-\xbf]{2}|[\xf0-\xf4][\x80-\xbf]{3}", data)
    return sum(1 for sequence in found if sequence.decode("utf-8", "replace") in CP437_GLYPHS)


def output_findings(data, read, ended):
    osc_bel = len(re.findall(rb"\x1b\][^\x07\x1b]*\x07", data))
    sets = re.findall(rb"\x1b\]4;(?:\d+;(?!\?)[^\x07\x1b;]+;?)+(?:\x07|\x1b\\)", data)
    autowrap_off, autowrap_on = data.find(b"\x1b[?7l"), data.rfind(b"\x1b[?7h")
    faults = []
    lines = [f"bytes to the terminal: {len(data)}, glyphs as UTF-8 among them: {utf8_sequences(data)}"]
    if utf8_sequences(data):
        faults.append("UTF-8 written (CTerm shows each byte as a code page 437 glyph)")
    lines.append(f"OSC strings ended by BEL: {osc_bel}")
    if osc_bel:
        faults.append("OSC ended by BEL (CTerm rings it)")
    lines.append("autowrap: " + ("off (CSI ?7l)" if autowrap_off >= 0 else "never turned off") +
                 (", on again at the end" if autowrap_on > autowrap_off >= 0 else ""))
    if ended and (autowrap_off < 0 or autowrap_on < autowrap_off):
        faults.append("autowrap not off for the run and on at its end")
    resets = data.count(b"\x1b]104")
    size_requests = len(re.findall(rb"\x1b\[8;[0-9;]*t", data))
    lines.append(f"palette mode: {'yes' if len(sets) > 4 else 'no'} ({len(sets)} OSC 4 sets, {resets} OSC 104)")
    lines.append(f"size requests (CSI 8;...t): {size_requests}")
    if size_requests:
        faults.append("a size request sent (a private sequence of CTerm's)")
    typed_cp437, typed_utf8 = read.count(0x82), read.count(b"\xc3\xa9")
    lines.append(f"bytes read: {len(read)}; 0x82 (é in code page 437) among them: {typed_cp437}, UTF-8 é: {typed_utf8}")
    return lines, faults


def palette_findings(mine):
    before, after = f"{mine}/swatch-before-6.png", f"{mine}/swatch-after-6.png"
    if not os.path.exists(after):
        return ["swatch after: none"], ["no swatch after the end"]
    try:
        area = text_area(read_image(before))
    except ValueError:
        return [f"swatch: not found in {before}"], ["no swatch before"]
    old, new = swatch_colours(before, area), swatch_colours(after, area)
    changed = [f"{n}:#%02x%02x%02x->#%02x%02x%02x" % (old[n] + new[n]) for n in range(16) if old[n] != new[n]]
    if changed:
        return ["swatch before/after: DIFFERENT " + " ".join(changed)], ["palette not given back"]
    return ["swatch before/after: equal"], []


def name_findings(path, node, handle):
    """The name of an application saved with a drop file: node and handle."""
    name = os.path.basename(path)
    if name.startswith(f"vaqapp-node{node}-") and name.endswith(f"-{handle}.app"):
        return [f"file name: node {node} and handle {handle}"], []
    wanted = f"node {node}, handle {handle} wanted"
    return [f"file name: {name} ({wanted})"], ["the drop file's node and handle not in the name"]


def notice_findings(data):
    """The size notice of an 80x24 terminal: its size and its advice."""
    said = b"80x24" in data and b"status line" in data
    faults = [] if said else ["no size notice saying 80x24 and the status line"]
    return [f"size notice with its advice: {'yes' if said else 'no'}"], faults


# The exit codes of each way a job ends: 255 after Ctrl-C; 129 after the
# caller's hang-up, or none where the board's login step ended with the
# connection before it could write one.
EXIT_CODES = {"whole": ("0",), "early": ("0",), "interrupt": ("255",), "notice": ("129", "none")}


def applicant_verdict(out, number, applications, kind, wanted_exit):
    mine, session = f"{out}/applicant-{number}", f"{out}/sessions/{number}"
    lines, faults = [f"applicant {number}:"], []
    read_text = lambda path, default="none": open(path).read().strip() if os.path.exists(path) else default
    exit_code = read_text(f"{session}/exit-code.txt")
    lines.append(f"exit code: {exit_code}")
    if exit_code not in wanted_exit:
        faults.append(f"exit code {exit_code}, not {' or '.join(wanted_exit)}")
    lines.append(f"TERM: {read_text(f'{session}/term.txt')}")
    size = re.search(r"rows (\d+); columns (\d+)", read_text(f"{session}/stty-before.txt", ""))
    lines.append(f"terminal size: {size.group(2)}x{size.group(1)}" if size else "terminal size: not said")
    if kind == "whole":
        answers = open(f"{mine}/answers.txt", encoding="utf-8").read().splitlines()
        wanted = expected_file(answers)
        found = [path for path, data in applications.items() if data == wanted]
        if found:
            lines.append(f"application: exact ({found[0]})")
            if os.path.exists(f"{session}/DOOR32.SYS"):
                more, wrong = name_findings(found[0], number, read_text(f"{mine}/handle.txt", ""))
                lines += more
                faults += wrong
        else:
            own = applications.get(f"{session}/run/vaqapp.app")
            lines.append("application: " + ("none" if own is None else f"DIFFERENT: {own!r}"))
            faults.append("application not saved exactly")
    trace = f"{session}/vaqapp.trace"
    more, wrong = output_findings(traced(trace, "write"), traced(trace, "read"), kind != "notice")
    lines += more
    faults += wrong
    if kind == "early":
        left = list(applications) + glob.glob(f"{out}/applications/.*") + glob.glob(f"{session}/run/.*")
        lines.append(f"files left: {len(left)}")
        if left:
            faults.append("a file left by a job ended early: " + " ".join(left))
    if kind != "notice":
        more, wrong = palette_findings(mine)
        lines += more
        faults += wrong
    if kind == "notice":
        more, wrong = notice_findings(traced(trace, "write"))
        lines += more + [f"size notice: {mine}/size-notice.png (the caller hung up after it)"]
        faults += wrong
    if os.path.exists(f"{mine}/rig-errors.txt"):
        lines.append("rig: " + open(f"{mine}/rig-errors.txt").read().strip().replace("\n", "; "))
        faults.append("the run did not reach its end")
    lines.append(f"verdict {number}: " + ("as a door should" if not faults else "FAULTS: " + "; ".join(faults)))
    return lines, faults


def main():
    out = sys.argv[1]
    title = sys.argv[2] if len(sys.argv) > 2 else os.path.basename(out)
    # The job to its end, ended early, or only the size notice.
    kind = {"status-line": "notice", "escape": "early", "interrupt": "early"}.get(title, "whole")
    paths = glob.glob(f"{out}/applications/*") + glob.glob(f"{out}/sessions/*/run/vaqapp.app")
    applications = {path: open(path, "rb").read() for path in paths if os.path.isfile(path)}
    applicants = sorted(int(path.rsplit("-", 1)[1]) for path in glob.glob(f"{out}/applicant-*"))
    lines, faults = [f"run: {title}", f"application files: {len(applications)}"], []
    for number in applicants:
        wanted_exit = EXIT_CODES.get(title, EXIT_CODES[kind])
        more, wrong = applicant_verdict(out, number, applications, kind, wanted_exit)
        lines += more
        faults += wrong
    if len(applicants) > 1 and len(applications) < len(applicants):
        faults.append(f"{len(applicants)} applicants left {len(applications)} files")
    lines.append("verdict: " + ("as a door should" if not faults else f"{len(faults)} FAULTS (see above)"))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
