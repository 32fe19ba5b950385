#!/usr/bin/env python3
"""The verdicts of run.sh's runs as one table (Markdown), one row a run.

   table.py RUN_FOLDER...
"""
import os
import re
import sys


def field(text, name):
    found = re.search(rf"^{re.escape(name)}: ?(.*)$", text, re.M)
    return found.group(1) if found else ""


def short(value):
    """'equal', or what differs, kept short for a table cell."""
    if not value:
        return "-"
    return value if len(value) <= 70 else value[:67] + "..."


def main():
    print("| run | size | exit | vaqapp.app | palette mode | bytes | stty | swatch | cursor | answer-line cursor | verdict |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for folder in sys.argv[1:]:
        path = os.path.join(folder, "verdict.txt")
        if not os.path.exists(path):
            print(f"| {os.path.basename(folder)} | no verdict: see {folder}.log | | | | | | | | | |")
            continue
        text = open(path).read()
        stty = "; ".join(f"{m.group(1)}: {m.group(2)}" for m in re.finditer(r"^stty before/(\w+): (.*)$", text, re.M))
        swatch = "; ".join(f"{m.group(1)}: {m.group(2)}" for m in re.finditer(r"^swatch before/(\w+): (.*)$", text, re.M))
        cursor = "; ".join(m.group(1) for m in re.finditer(r"^cursor (before: .*)$", text, re.M))
        mode = field(text, "palette mode").split(" (")[0]
        print(f"| {field(text, 'run')} | {field(text, 'terminal size')} | {field(text, 'exit code')} "
              f"| {field(text, 'vaqapp.app')} | {mode} | {field(text, 'bytes to the terminal')} "
              f"| {short(stty)} | {short(swatch)} | {short(cursor)} "
              f"| {field(text, 'cursor on the answer line').split(' (')[0] or '-'} | {field(text, 'verdict')} |")


if __name__ == "__main__":
    main()
