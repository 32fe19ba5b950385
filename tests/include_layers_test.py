#!/usr/bin/env python3
"""The layers, as the sources' includes draw them.

Every include of a project file, in every source of the tree, is checked
against the arrows the layering allows:

- app -> effects -> console: app includes app, effects and console;
  effects only effects and console; console only console;
- each device (terminal/, script/, web/) includes only itself and console/;
- nothing in console, effects or app includes a device;
- the program's folders never include tests/ (tests/support is the tests'),
  bench/ or fuzz/;
- every project file is named by its path from the tree's root, as the
  build's one include folder has it, so no include slips past the rules.

Then, inside terminal/, no room includes another that includes it back,
through any number of rooms (a room is a source and its header:
terminal/tty/wait_loop.cpp and .h). The circles the terminal device has
are in KNOWN_CIRCLES: each is reported, none fails; one that is gone from
the tree fails, so that the list never keeps a circle allowed that nobody
has.

    include_layers_test.py SOURCE_DIR          check the tree
    include_layers_test.py --self-test          check the checker on small trees
"""
import os
import re
import sys
import tempfile

# The folders whose sources are checked, and the folders each may include.
PROGRAM_FOLDERS = {
    "console": {"console"},
    "effects": {"effects", "console"},
    "app": {"app", "effects", "console"},
    "terminal": {"terminal", "console"},
    "script": {"script", "console"},
    "web": {"web", "console"},
}
DEVICES = {"terminal", "script", "web"}
LAYERS = {"app", "effects", "console"}
OUTSIDE_THE_PROGRAM = {"tests", "bench", "fuzz"}
SOURCE_FOLDERS = set(PROGRAM_FOLDERS) | OUTSIDE_THE_PROGRAM
SOURCE_ENDINGS = (".cpp", ".h", ".cc", ".hpp", ".c", ".inc")
# The folders whose rooms must not include each other in a circle.
CIRCLE_FREE_FOLDERS = {"terminal"}

# The circles of rooms the terminal device has, each from its least room's
# name: reported, not failed, until they are taken apart. Only ever shrinks.
KNOWN_CIRCLES = set()

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def sources(root):
    """Every source file under the checked folders, as a path from root."""
    found = []
    for folder in sorted(SOURCE_FOLDERS):
        for parent, folders, files in os.walk(os.path.join(root, folder)):
            folders.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_ENDINGS):
                    found.append(os.path.relpath(os.path.join(parent, name), root).replace(os.sep, "/"))
    return found


def includes(root, path):
    """(line number, quoted or angled, the name included) of each include."""
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
        for number, line in enumerate(source, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1), match.group(2)


def folder_of(path):
    return path.split("/", 1)[0]


def is_tree_file(root, name):
    return os.path.isfile(os.path.join(root, name))


def broken_rule(source, target):
    """The rule an include of target from source breaks, or None."""
    where, what = folder_of(source), folder_of(target)
    if where not in PROGRAM_FOLDERS or what in PROGRAM_FOLDERS[where]:
        return None
    if what in OUTSIDE_THE_PROGRAM:
        return "the program's folders never include tests/ (tests/support is the tests'), bench/ or fuzz/"
    if where in LAYERS and what in DEVICES:
        return "nothing in console, effects or app includes a device"
    if where in DEVICES:
        return "each device includes only itself and console/"
    return "app -> effects -> console only: %s includes only %s" % (
        where, ", ".join(sorted(PROGRAM_FOLDERS[where], key=["app", "effects", "console"].index)))


def forbidden_includes(root):
    """Each include the layering forbids, as "file:line: what and why"."""
    faults = []
    for source in sources(root):
        for number, form, name in includes(root, source):
            at = "%s:%d: #include %s" % (source, number, '"%s"' % name if form == '"' else "<%s>" % name)
            if is_tree_file(root, name):
                rule = broken_rule(source, name)
                if rule:
                    faults.append("%s: %s" % (at, rule))
            elif form == '"':
                beside = os.path.normpath(os.path.join(os.path.dirname(source), name)).replace(os.sep, "/")
                hint = " (it is %s)" % beside if is_tree_file(root, beside) else ""
                faults.append("%s: names no file by its path from the tree's root%s" % (at, hint))
    return faults


def room_of(path):
    return os.path.splitext(path)[0]


def room_includes(root, folders):
    """Each room's set of the other rooms its files include, in folders."""
    graph = {}
    for source in sources(root):
        if folder_of(source) not in folders:
            continue
        room = room_of(source)
        targets = graph.setdefault(room, set())
        for _, _, name in includes(root, source):
            if is_tree_file(root, name) and folder_of(name) in folders and room_of(name) != room:
                targets.add(room_of(name))
    return graph


MOST_CIRCLES_SHOWN = 50


def rooms_back_to(start, graph):
    """The rooms from start's name on from which start can be reached through such rooms."""
    back = {start}
    waiting = [start]
    while waiting:
        room = waiting.pop()
        for other, targets in graph.items():
            if other > start and other not in back and room in targets:
                back.add(other)
                waiting.append(other)
    return back


def circles(graph):
    """Circles of rooms, each once, from its least room's name; at most
    MOST_CIRCLES_SHOWN + 1, so that a tangle of them is found at once."""
    found = []

    def follow(start, room, path, on_path, allowed):
        for nxt in sorted(graph.get(room, ())):
            if len(found) > MOST_CIRCLES_SHOWN:
                return
            if nxt == start:
                found.append(tuple(path))
            elif nxt in allowed and nxt not in on_path:
                on_path.add(nxt)
                follow(start, nxt, path + [nxt], on_path, allowed)
                on_path.discard(nxt)

    for start in sorted(graph):
        follow(start, start, [start], {start}, rooms_back_to(start, graph))
    return found


def shown(circle):
    return " -> ".join(circle + (circle[0],))


def check_tree(root, known=KNOWN_CIRCLES):
    """(faults, notes) for the tree at root."""
    faults = forbidden_includes(root)
    notes = []
    present = circles(room_includes(root, CIRCLE_FREE_FOLDERS))
    tangled = len(present) > MOST_CIRCLES_SHOWN
    if tangled:
        present = present[:MOST_CIRCLES_SHOWN]
        faults.append("more include circles than the %d shown" % MOST_CIRCLES_SHOWN)
    for circle in present:
        if circle in known:
            notes.append("known include circle, to be taken apart: " + shown(circle))
        else:
            faults.append("include circle: " + shown(circle))
    for circle in [] if tangled else sorted(known - set(present)):
        faults.append("no longer an include circle, take it off KNOWN_CIRCLES: " + shown(circle))
    return faults, notes


# ---- the checker on small trees ----

SELF_TESTS = [
    # (what, {file: text}, the faults expected, each as the start of one)
    ("the allowed arrows", {
        "console/a.h": "",
        "console/b.cpp": '#include "console/a.h"\n#include <vector>\n',
        "effects/e.h": '#include "console/a.h"\n',
        "app/p.cpp": '#include "effects/e.h"\n#include "console/a.h"\n',
        "terminal/t.cpp": '#include "console/a.h"\n',
        "script/s.cpp": '#include "console/a.h"\n',
        "web/w.cpp": '#include "console/a.h"\n',
        "tests/support/x.h": '#include "terminal/t.cpp"\n',
        "tests/t.cpp": '#include "tests/support/x.h"\n#include "app/p.cpp"\n',
        "bench/b.cpp": '#include "tests/support/x.h"\n',
    }, []),
    ("a layer above", {
        "console/a.cpp": '#include "effects/e.h"\n',
        "effects/e.h": '  #  include "app/p.h"\n',
        "app/p.h": "",
    }, [
        'console/a.cpp:1: #include "effects/e.h": app -> effects -> console only: console includes only console',
        'effects/e.h:1: #include "app/p.h": app -> effects -> console only: effects includes only effects, console',
    ]),
    ("a device from a layer", {
        "app/p.cpp": '\n#include "terminal/colour_mode.h"\n',
        "console/c.cpp": '#include <web/w.h>\n',
        "terminal/colour_mode.h": "",
        "web/w.h": "",
    }, [
        'app/p.cpp:2: #include "terminal/colour_mode.h": nothing in console, effects or app includes a device',
        "console/c.cpp:1: #include <web/w.h>: nothing in console, effects or app includes a device",
    ]),
    ("a device from another, or from a layer above console", {
        "script/s.cpp": '#include "terminal/t.h"\n#include "effects/e.h"\n',
        "terminal/t.h": "",
        "effects/e.h": "",
    }, [
        'script/s.cpp:1: #include "terminal/t.h": each device includes only itself and console/',
        'script/s.cpp:2: #include "effects/e.h": each device includes only itself and console/',
    ]),
    ("the tests' files from the program", {
        "terminal/t.cpp": '#include "tests/support/link_model.h"\n',
        "app/p.cpp": '#include "bench/b.h"\n',
        "tests/support/link_model.h": "",
        "bench/b.h": "",
    }, [
        'app/p.cpp:1: #include "bench/b.h": the program\'s folders never include tests/',
        'terminal/t.cpp:1: #include "tests/support/link_model.h": the program\'s folders never include tests/',
    ]),
    ("a name not from the root", {
        "terminal/input/key_decoder.h": "",
        "terminal/input/unread_keys.cpp": '#include "key_decoder.h"\n',
        "app/p.cpp": '#include "nowhere.h"\n',
    }, [
        'app/p.cpp:1: #include "nowhere.h": names no file by its path from the tree\'s root',
        'terminal/input/unread_keys.cpp:1: #include "key_decoder.h": names no file by its path from the '
        "tree's root (it is terminal/input/key_decoder.h)",
    ]),
    ("circles of rooms, a source and its header one room", {
        "terminal/a.h": "",
        "terminal/a.cpp": '#include "terminal/a.h"\n#include "terminal/b.h"\n',
        "terminal/b.h": "",
        "terminal/b.cpp": '#include "terminal/c.h"\n',
        "terminal/c.h": '#include "terminal/a.h"\n#include "terminal/b.h"\n',
        # Only the terminal device's rooms are kept free of circles.
        "app/p.cpp": '#include "app/q.h"\n',
        "app/q.cpp": '#include "app/p.h"\n',
        "app/p.h": "",
        "app/q.h": "",
    }, [
        "include circle: terminal/a -> terminal/b -> terminal/c -> terminal/a",
        "include circle: terminal/b -> terminal/c -> terminal/b",
    ]),
]


def write_tree(root, files):
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as out:
            out.write(text)


def self_test():
    failures = []
    for what, files, expected in SELF_TESTS:
        with tempfile.TemporaryDirectory(prefix="include_layers.") as root:
            write_tree(root, files)
            faults, _ = check_tree(root, known=set())
        if len(faults) != len(expected) or not all(f.startswith(e) for f, e in zip(faults, expected)):
            failures.append("%s:\n  expected %s\n  found    %s" % (what, expected, faults))
    known = {("terminal/a", "terminal/b")}
    with tempfile.TemporaryDirectory(prefix="include_layers.") as root:
        write_tree(root, {"terminal/a.cpp": '#include "terminal/b.h"\n', "terminal/b.h": '#include "terminal/a.h"\n',
                          "terminal/a.h": ""})
        faults, notes = check_tree(root, known)
        if faults or notes != ["known include circle, to be taken apart: terminal/a -> terminal/b -> terminal/a"]:
            failures.append("a known circle:\n  found %s, %s" % (faults, notes))
        write_tree(root, {"terminal/b.h": ""})
        faults, _ = check_tree(root, known)
        if faults != ["no longer an include circle, take it off KNOWN_CIRCLES: terminal/a -> terminal/b -> terminal/a"]:
            failures.append("a known circle gone:\n  found %s" % faults)
    for failure in failures:
        print("FAILED " + failure)
    print("%d of %d checks of the checker failed" % (len(failures), len(SELF_TESTS) + 2))
    return 1 if failures else 0


def main(arguments):
    if arguments == ["--self-test"]:
        return self_test()
    if len(arguments) != 1 or not os.path.isdir(arguments[0]):
        print("usage: include_layers_test.py SOURCE_DIR | --self-test", file=sys.stderr)
        return 2
    faults, notes = check_tree(arguments[0])
    for note in notes:
        print(note)
    for fault in faults:
        print(fault)
    print("%d sources checked, %d faults" % (len(sources(arguments[0])), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
