#!/usr/bin/env python3
"""The page, whole, in headless Chromium.

Each test types a key script into the page as browser key events, on the
page's test clock, and runs the same script through vaqapp_script. At every
snap of the script the canvas is read back and each of its 2,000 cells
compared with what the scripted program's report says there: the cell's
glyph, pixel by pixel, in its foreground and background colours as the DAC
registers of the report give them (mid-fade too), the cursor's lines where
the cursor is lit. The file the page offers for download must be the
scripted program's file, byte for byte. The same for a phone's touch
screen, and for an input method's text; keys typed away from the screen;
what the page gives screen readers; the screen's pixels against the
device's at any devicePixelRatio and window size; the layout before the
program's script has run, and without WebAssembly; axe-core's rules on
landmarks and headings.

    web_page_test.py --web-dir build/web --vaqapp-script build/vaqapp_script [--font F]
                     [--axe-core node_modules/axe-core/axe.min.js] [unittest args]
"""
import argparse
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import headless_chromium  # noqa: E402
import vaqapp_page  # noqa: E402

SETTINGS = argparse.Namespace(web_dir=None, vaqapp_script=None, font="/usr/share/consolefonts/default8x16.psf.gz",
                              axe_core=None)

# ---- what vaqapp_script reports ----


class ConsoleState:
    """One state block of a report: cursor, attribute, DAC registers 0..63, cells."""

    def __init__(self, lines):
        _, column, row, shown, start, end = next(lines).split()
        self.cursor = (int(column), int(row))
        self.cursor_shown = shown == "shown"
        self.cursor_shape = (int(start), int(end))
        self.attribute = int(next(lines).split()[1], 16)
        self.dac = [tuple(int(v) for v in next(lines).split()[2:]) for _ in range(64)]
        assert next(lines) == "screen"
        self.screen = [next(lines) for _ in range(25)]
        assert next(lines) == "attributes"
        self.attributes = [bytes.fromhex(next(lines)) for _ in range(25)]


class Report:
    def __init__(self, text):
        lines = iter(text.split("\n"))
        ending = next(lines).split()
        self.exit_code = int(ending[1]) if ending[0] == "exit" else None
        self.time_ms = int(next(lines).split()[1])
        self.keys_left = [int(code) for code in next(lines).split()[1:]]
        self.end = ConsoleState(lines)
        self.snaps = {}
        for line in lines:
            if line.startswith("snap "):
                name, time_ms = line[5:].rsplit(" ", 1)
                self.snaps[name] = (int(time_ms), ConsoleState(lines))


def run_scripted(script, set_up=None):
    """The report of vaqapp_script on `script`, and the bytes of its vaqapp.app (None if none)."""
    folder = tempfile.mkdtemp(prefix="vaqapp-web-test-")
    try:
        if set_up:
            set_up(folder)
        with open(os.path.join(folder, "test.script"), "w", encoding="utf-8") as out:
            out.write(script)
        subprocess.run([SETTINGS.vaqapp_script, "test.script", "test.report"], cwd=folder,
                       stdout=subprocess.DEVNULL, check=False)
        with open(os.path.join(folder, "test.report"), encoding="utf-8") as report:
            text = report.read()
        file_path = os.path.join(folder, "vaqapp.app")
        data = None
        if os.path.isfile(file_path):
            with open(file_path, "rb") as written:
                data = written.read()
        return Report(text), data
    finally:
        shutil.rmtree(folder, ignore_errors=True)


# ---- the PC's screen, as the test expects to see it ----


class PcFont:
    """The installed console font the page draws with, read here on its own:
    its glyphs and, from its Unicode table, which glyph shows each character."""

    def __init__(self, path):
        data = gzip.open(path).read() if path.endswith(".gz") else open(path, "rb").read()
        assert data[:2] == b"\x36\x04" and data[3] == 16, "a PSF1 font of 16 rows"
        self.rows = data[4:4 + 256 * 16]
        table = data[4 + (512 if data[2] & 1 else 256) * 16:]
        self.glyph_of = {}
        glyph, at = 0, 0
        while glyph < 256:
            value = int.from_bytes(table[at:at + 2], "little")
            at += 2
            if value == 0xFFFF:
                glyph += 1
            elif value < 0xFFFE:
                self.glyph_of.setdefault(chr(value), glyph)


# The text colours' DAC registers, as the attribute controller maps them.
REGISTER_OF_COLOUR = [0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63]
# The cursor shapes the program sets, and the lines of a 16-line cell the
# VGA lights for them.
CURSOR_LINES = {(6, 7): (13, 14), (5, 6): (13, 14)}
VGA_FRAME_MS = 449 * 900 / 28322.0
BLINK_PHASE_MS = 16 * VGA_FRAME_MS


def blink_lit(elapsed_ms):
    """Whether the cursor is lit; None within a millisecond of a change."""
    phase, into = divmod(elapsed_ms, BLINK_PHASE_MS)
    if into < 1 or BLINK_PHASE_MS - into < 1:
        return None
    return int(phase) % 2 == 0


def colour(dac, text_colour):
    red, green, blue = dac[REGISTER_OF_COLOUR[text_colour]]
    return bytes(round(v * 255 / 63) for v in (red, green, blue)) + b"\xff"


class ScreenModel:
    def __init__(self, font):
        self.font = font
        self._rows = {}

    def cell_row(self, glyph, line, ink, paper, cursor_line):
        """The 9 pixels of one line of a cell, as RGBA bytes."""
        key = (glyph, line, ink, paper, cursor_line)
        if key not in self._rows:
            eight = self.font.rows[glyph * 16 + line]
            ninth = eight & 1 if 0xC0 <= glyph <= 0xDF else 0
            bits = 0x1FF if cursor_line else eight << 1 | ninth
            self._rows[key] = b"".join(ink if bits >> (8 - x) & 1 else paper for x in range(9))
        return self._rows[key]

    def cell_differs(self, shot, state, row, column, cursor_lines):
        width, _, pixels = shot
        character = state.screen[row][column]
        glyph = self.font.glyph_of[character]
        attribute = state.attributes[row][column]
        ink, paper = colour(state.dac, attribute & 15), colour(state.dac, attribute >> 4 & 7)
        for line in range(16):
            at = ((row * 16 + line) * width + column * 9) * 4
            lit = cursor_lines is not None and cursor_lines[0] <= line <= cursor_lines[1]
            if pixels[at:at + 36] != self.cell_row(glyph, line, ink, paper, lit):
                got = pixels[at:at + 36]
                return (f"cell ({column + 1}, {row + 1}) {character!r} attribute {attribute:02x}, line {line}: "
                        f"expected {self.cell_row(glyph, line, ink, paper, lit).hex()} got {got.hex()}")
        return None

    def differences(self, shot, state, cursor_lit):
        """What differs between the canvas and the state; cursor_lit None takes lit or dark."""
        width, height, _ = shot
        if (width, height) != (720, 400):
            return [f"the canvas is {width}x{height}, not 720x400"]
        found = []
        column_at, row_at = state.cursor[0] - 1, state.cursor[1] - 1
        lines = CURSOR_LINES.get(state.cursor_shape) if state.cursor_shown else None
        if state.cursor_shown and lines is None:
            found.append(f"no lines known for the cursor shape {state.cursor_shape}")
        for row in range(25):
            for column in range(80):
                if (column, row) != (column_at, row_at) or lines is None:
                    difference = self.cell_differs(shot, state, row, column, None)
                else:
                    ways = [True, False] if cursor_lit is None else [cursor_lit]
                    tried = [self.cell_differs(shot, state, row, column, lines if lit else None) for lit in ways]
                    difference = None if None in tried else tried[0]
                if difference:
                    found.append(difference)
        return found


# ---- scripts, for the page and for vaqapp_script ----


class Step:
    def __init__(self, time_ms, script_lines, act=None, snap=None):
        self.time_ms, self.script_lines, self.act, self.snap = time_ms, script_lines, act, snap


def key(time_ms, name):
    return Step(time_ms, [f"{time_ms} key {name}"], lambda page: page.key(name))


def text(time_ms, typed):
    return Step(time_ms, [f"{time_ms} text {typed}"], lambda page: page.type(typed))


def snap(time_ms, name):
    return Step(time_ms, [f"{time_ms} snap {name}"], snap=name)


def composed(time_ms, steps, committed):
    """Text an input method composes through `steps` and then commits."""
    return Step(time_ms, [f"{time_ms} text {committed}"], lambda page: page.composed(steps, committed))


def composing(time_ms, steps, typed):
    """A composition an input method leaves open, whose text so far types `typed`."""
    return Step(time_ms, [f"{time_ms} text {typed}"], lambda page: page.composing(steps))


def on_screen_keyboard(time_ms, typed):
    return Step(time_ms, [f"{time_ms} text {typed}"], lambda page: page.on_screen_keyboard(typed))


def tapped(time_ms, name):
    """A tap on a key under the screen."""
    event = "break" if name == "Ctrl-Break" else f"key {name}"
    return Step(time_ms, [f"{time_ms} {event}"], lambda page: page.tap_key(name))


def browsers_key(time_ms, name):
    """A key the page leaves to the browser: the program never hears of it."""
    return Step(time_ms, [], lambda page: page.key(name))


def act(time_ms, what):
    """Something the test does then, no key of the program's."""
    return Step(time_ms, [], what)


def ctrl_c(time_ms):
    return Step(time_ms, [f"{time_ms} break"], lambda page: page.press("Control+KeyC"))


def ctrl_break_button(time_ms):
    return Step(time_ms, [f"{time_ms} break"], lambda page: page.click_ctrl_break())


def script_of(steps):
    return "".join(line + "\n" for step in steps for line in step.script_lines)


# Virtual times of the program, from its fades (64 steps) and key prompt
# sweeps (37 frames of 50 ms).
FADE_40 = 64 * 40
FADE_10 = 64 * 10
SWEEP = 37 * 50
TITLE_SHOWN = FADE_40 + FADE_10                   # 3200
TITLE_LEFT = TITLE_SHOWN + SWEEP                   # 5050, with a key typed ahead
MENU_SHOWN = TITLE_LEFT + 2 * FADE_40              # 10170


class PageTest(unittest.TestCase):
    """One browser for each group of tests, a fresh page for each test."""

    @classmethod
    def setUpClass(cls):
        cls.model = ScreenModel(PcFont(SETTINGS.font))
        cls.downloads = tempfile.mkdtemp(prefix="vaqapp-downloads-")
        cls.server = headless_chromium.FolderServer(SETTINGS.web_dir)
        cls.browser = headless_chromium.Chromium(downloads=cls.downloads)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.close()
        shutil.rmtree(cls.downloads, ignore_errors=True)

    def open_page(self, test_clock=True, before_load=None, **window):
        page = vaqapp_page.VaqappPage(self.browser, self.server.url, test_clock=test_clock,
                                      before_load=before_load, **window)
        self.addCleanup(page.tab.send, "Page.close")
        return page

    def replay(self, page, steps):
        """Types the steps into the page at their times; the canvas at each snap."""
        shots = {}
        times = sorted({step.time_ms for step in steps})
        for time_ms in times:
            group = [step for step in steps if step.time_ms == time_ms]
            if any(step.snap for step in group) and any(step.act for step in group):
                raise ValueError(f"at {time_ms} ms a snap and a key: give the snap a time of its own")
            page.advance_to(time_ms)
            for step in group:
                if step.act:
                    step.act(page)
            for step in group:
                if step.snap:
                    shots[step.snap] = page.canvas()
        return shots

    def finish(self, page, report, exit_code):
        """Runs the page to where the report says the program ended."""
        page.advance_to(report.time_ms + 1)
        self.assertEqual(page.state(), "ended", f"still running after {report.time_ms + 1} ms")
        self.assertEqual(page.text_of("status"), f"vaqapp ended with {exit_code}")

    def assert_screen(self, shot, state, cursor_lit, what):
        differences = self.model.differences(shot, state, cursor_lit)
        if differences:
            self.fail(f"{what}: {len(differences)} cells differ, first: " + "; ".join(differences[:4]))

    def assert_snaps(self, shots, report):
        for name, shot in shots.items():
            time_ms, state = report.snaps[name]
            self.assert_screen(shot, state, blink_lit(time_ms), f"snap {name} at {time_ms} ms")

    def run_both(self, steps, set_up=None, page=None, before_load=None, page_exit_code=None):
        """The steps through vaqapp_script and in the page (a fresh one unless
        given), the page run to its end; every snap and the last screen
        compared, and the exit code, the report's unless told. The report,
        the scripted program's file and the page."""
        report, data = run_scripted(script_of(steps), set_up)
        page = page or self.open_page(before_load=before_load)
        shots = self.replay(page, steps)
        self.assertEqual(set(shots), set(report.snaps))
        self.assert_snaps(shots, report)
        self.finish(page, report, report.exit_code if page_exit_code is None else page_exit_code)
        self.assert_screen(page.canvas(), report.end, True, "the last screen")
        self.assertEqual(page.tab.exceptions(), [])
        return report, data, page

    def download(self, page, by_touch=False):
        """The bytes the page offers as vaqapp.app."""
        self.assertTrue(page.shown("download"))
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        self.browser.forget_events("Browser.downloadWillBegin")
        self.browser.forget_events("Browser.downloadProgress")
        (page.tab.tap if by_touch else page.tab.click)("#download")
        begun = self.browser.wait_event("Browser.downloadWillBegin")
        self.assertEqual(begun["suggestedFilename"], "vaqapp.app")
        done = self.browser.wait_event("Browser.downloadProgress",
                                       lambda params: params["state"] in ("completed", "canceled"))
        self.assertEqual(done["state"], "completed")
        with open(os.path.join(self.downloads, begun["guid"]), "rb") as downloaded:
            return downloaded.read()


ANSWERS = ["qx", "quorbelix", "6 years", "vaq, fuel", "none", "3 ansis", "yes", "no", "qx@vaq.example", "café #vaq"]
FORM_READY = MENU_SHOWN + 300 + 2 * FADE_40  # Enter in the menu at MENU_SHOWN + 300


class WholeApplication(PageTest):
    def test_every_screen_and_the_file_as_the_scripted_program_has_them(self):
        steps = [key(0, "Enter"),
                 snap(TITLE_SHOWN - 300, "title fading in"),
                 snap(TITLE_SHOWN + 777, "title, the prompt sweeping"),
                 snap(TITLE_LEFT + 1001, "title fading out"),
                 snap(MENU_SHOWN - 999, "menu fading in"),
                 snap(MENU_SHOWN + 100, "menu"),
                 key(MENU_SHOWN + 300, "Enter"),
                 snap(FORM_READY - 1234, "form fading in")]
        for k, answer in enumerate(ANSWERS):
            at = FORM_READY + 1000 * (k + 1)
            if k == 1:
                steps += [text(at - 500, "quorbelixx"), key(at - 400, "Backspace"), text(at - 300, "zzz"),
                          key(at - 200, "Esc")]
            if k == 4:
                # An input method's é, composed from a dead key's accent.
                steps += [text(at - 300, "n"), composed(at - 200, ["´"], "é"), text(at - 100, "on ")]
            if k == 6:
                # Letters composed into a character without a glyph: taken back.
                steps.append(act(at - 100, lambda page: page.composed(["n", "ni"], "你")))
            steps += [text(at, answer), snap(at + 5, f"echo {k + 1}"), key(at + 10, "Enter")]
        tenth = FORM_READY + 10000 + 10
        completion = tenth + 2 * FADE_40
        steps += [snap(tenth + FADE_40 // 2, "form fading out"), snap(completion - 700, "completion fading in"),
                  snap(completion + 601, "completion"), text(completion + 1000, "x")]
        report, data, page = self.run_both(steps)
        self.assertEqual(report.exit_code, 0)
        self.assertIsNotNone(data)
        self.assertIn("néon none".encode("cp437"), data)
        self.assertEqual(self.download(page), data)
        self.assertFalse(page.shown("error"))
        # Everything asked for was there, the icon too.
        answers = [event["params"]["response"] for event in self.browser.events
                   if event.get("method") == "Network.responseReceived" and event.get("sessionId") == page.tab.session]
        self.assertEqual([(a["url"], a["status"]) for a in answers if a["status"] >= 400], [])
        self.assertIn(self.server.url + "favicon.png", page.requests())
        # Nothing came from anywhere but the page's own folder.
        elsewhere = [url for url in page.requests() if not url.startswith((self.server.url, "blob:", "data:"))]
        self.assertEqual(elsewhere, [])


# Keydowns as the page saw them once it was done with them.
KEY_RECORDER = """
window.keydowns = [];
window.addEventListener('keydown', e => keydowns.push([e.key, e.code, e.defaultPrevented]));
"""


class MenuKeys(PageTest):
    def test_keys_the_menu_does_not_take_change_nothing_and_the_browser_keeps_its_shortcuts(self):
        at = MENU_SHOWN + 100
        # The browser's own: the location bar, reload, tabs and windows, find,
        # the developer tools, back, full screen; and keys no screen does more
        # with than end a key prompt (Tab moves the focus and Shift+Tab brings
        # it back).
        browsers = ["Ctrl+l", "Ctrl+r", "F5", "Ctrl+t", "Ctrl+w", "Ctrl+n", "Ctrl+Tab", "Ctrl+f", "Ctrl+Shift+i",
                    "F6", "F11", "F12", "Alt+Left", "Alt+d", "Ctrl+h", "Alt+n", "Ctrl+Up", "Alt+Down", "Alt+1",
                    "Alt+F4", "Ctrl+F1", "Tab", "Shift+Tab", "F1", "Home", "End", "PgUp", "PgDn", "Left", "Del"]
        steps = [key(0, "Enter"), snap(MENU_SHOWN + 10, "before")]
        steps += [browsers_key(at + 5 * i, name) for i, name in enumerate(browsers)]
        # Keys the menu does nothing with but an answer takes.
        steps += [key(at + 200, "Backspace"), text(at + 205, "aZ qé")]
        steps += [snap(at + 300, "after"), key(at + 400, "Down"), snap(at + 500, "switched"), key(at + 600, "Esc")]
        page = self.open_page(before_load=KEY_RECORDER)
        history = page.tab.evaluate("history.length")
        report, _, page = self.run_both(steps, page=page)
        self.assertEqual(report.exit_code, 0)
        self.assertEqual(report.snaps["after"][1].screen, report.snaps["before"][1].screen)
        self.assertEqual(report.snaps["after"][1].attributes, report.snaps["before"][1].attributes)
        self.assertNotEqual(report.snaps["switched"][1].attributes, report.snaps["before"][1].attributes)
        keydowns = [down for down in page.tab.evaluate("keydowns") if down[0] not in ("Control", "Shift", "Alt")]
        self.assertEqual(len(keydowns), len(browsers) + 9)
        prevented = [down[0] for down in keydowns if down[2]]
        self.assertEqual(prevented, ["Enter", "Backspace", "a", "Z", " ", "q", "é", "ArrowDown", "Escape"])
        self.assertEqual(page.tab.evaluate("document.activeElement.id"), "keyboard")
        self.assertEqual(page.tab.evaluate("[history.length, location.href]"), [history, self.server.url])
        self.assertFalse(page.shown("download"))  # no file was written
        # Ended, the page takes keys no more.
        page.press("KeyX")
        self.assertEqual(page.tab.evaluate("keydowns.at(-1)"), ["x", "KeyX", False])


class Breaks(PageTest):
    def test_ctrl_break_ends_with_255_and_a_caret_c_where_the_cursor_was(self):
        cases = {
            "Ctrl+C in the menu": [key(0, "Enter"), ctrl_c(MENU_SHOWN + 500)],
            "the Ctrl-Break control during the title's key prompt": [ctrl_break_button(TITLE_SHOWN + 510)],
            "Ctrl+C in a fade, acting at the next write": [key(0, "Enter"), ctrl_c(TITLE_LEFT + 1000)],
        }
        for name, steps in cases.items():
            with self.subTest(name):
                report, data, page = self.run_both(steps)
                self.assertEqual(report.exit_code, 255)
                self.assertIn("^C", "".join(report.end.screen))
                self.assertIsNone(data)
                self.assertFalse(page.shown("download"))
                self.assertEqual(page.tab.evaluate("document.activeElement.id"), "keyboard")


class TypedAheadAndAgain(PageTest):
    def test_keys_typed_in_a_fade_wait_in_order_and_a_new_start_begins_afresh(self):
        rejection_shown = MENU_SHOWN + 2 * FADE_40
        steps = [key(0, "Enter"), key(TITLE_LEFT + 100, "Down"), key(TITLE_LEFT + 200, "Enter"),
                 snap(rejection_shown + 100, "rejection"), text(rejection_shown + SWEEP + 1000, "x")]
        report, _, page = self.run_both(steps)
        self.assertEqual(report.exit_code, 0)
        self.assertEqual(report.keys_left, [ord("x")])  # the shell's; the page has none and drops it
        self.assertTrue(report.end.screen[2].startswith(" -VaQ"))

        page.start_again()
        self.assertFalse(page.shown("again"))
        self.assertEqual(page.text_of("status"), "")
        again = [snap(TITLE_SHOWN - 200, "title fading in again"), key(TITLE_SHOWN + 100, "Enter"),
                 snap(TITLE_LEFT + 50, "title left"), key(MENU_SHOWN + 50, "Esc")]
        report, _, page = self.run_both(again, page=page)
        self.assertEqual(report.exit_code, 0)


# Before the program starts, vaqapp.app becomes a folder in its files, so
# that the program cannot create it.
FOLDER_IN_THE_WAY = """
Object.defineProperty(window, 'createVaqapp', {
  configurable: true,
  set(factory) {
    Object.defineProperty(window, 'createVaqapp', {
      configurable: true, writable: true,
      value: module => {
        module.preRun = [() => module.FS.mkdir('vaqapp.app')];
        return factory(module);
      },
    });
  },
});
"""


class RuntimeErrorLine(PageTest):
    def test_a_file_that_cannot_be_written_shows_the_runtime_error_line_under_the_screen(self):
        steps = [key(0, "Enter"), key(0, "Enter")]
        for answer in ANSWERS:
            steps += [text(0, answer), key(0, "Enter")]
        # The code is the C library's number for "is a directory": Linux's
        # is 21, emscripten's 31.
        report, data, page = self.run_both(steps, set_up=lambda folder: os.mkdir(os.path.join(folder, "vaqapp.app")),
                                           before_load=FOLDER_IN_THE_WAY, page_exit_code=31)
        self.assertEqual(report.exit_code, 21)
        self.assertTrue(page.shown("error"))
        self.assertEqual(page.text_of("error"), "Runtime error 031 at create vaqapp.app.")
        self.assertFalse(page.shown("download"))


PHONE = dict(width=390, height=844, ratio=3, phone=True)


class TouchScreen(PageTest):
    def test_the_whole_job_by_touch_alone_and_the_file_as_the_scripted_program_has_it(self):
        focused = {}
        steps = [act(100, lambda page: focused.update(before=page.tab.evaluate("document.activeElement.id"))),
                 act(200, lambda page: page.tab.tap("#stage")),
                 act(300, lambda page: focused.update(after=page.tab.evaluate("document.activeElement.id"))),
                 snap(TITLE_SHOWN + 500, "title"), tapped(TITLE_SHOWN + 600, "Enter"),
                 snap(MENU_SHOWN + 50, "menu"), tapped(MENU_SHOWN + 100, "Down"), snap(MENU_SHOWN + 150, "down"),
                 tapped(MENU_SHOWN + 200, "Up"), tapped(MENU_SHOWN + 300, "Enter")]
        for k, answer in enumerate(ANSWERS):
            at = FORM_READY + 1000 * (k + 1)
            if k == 1:
                steps += [on_screen_keyboard(at - 500, "quorbelixx"), tapped(at - 400, "Backspace"),
                          on_screen_keyboard(at - 300, "zzz"), tapped(at - 200, "Esc"),
                          act(at - 100, lambda page: page.on_screen_keyboard("€"))]  # no such glyph
            if k == 3:
                # A word the on-screen keyboard composes shows as it grows,
                # and Enter under the screen comes after it.
                steps += [on_screen_keyboard(at - 500, "vaq, "), composing(at - 400, ["f"], "f"),
                          composing(at - 300, ["fu", "fue"], "ue"), snap(at - 200, "composing"),
                          composing(at - 100, ["fuek", "fue", "fuel"], "l")]
            else:
                steps.append(on_screen_keyboard(at, answer))
            steps += [snap(at + 5, f"echo {k + 1}"), tapped(at + 10, "Enter")]
        completion = FORM_READY + 10000 + 10 + 2 * FADE_40
        steps += [snap(completion + 601, "completion"), tapped(completion + 1000, "Enter")]
        report, data, page = self.run_both(steps)
        self.assertEqual(report.exit_code, 0)
        # A phone's page takes no focus by itself; a tap on the screen gives
        # it to the keyboard, which opens the on-screen keyboard.
        self.assertEqual(focused, {"before": "", "after": "keyboard"})
        self.assertIsNotNone(data)
        self.assertEqual(self.download(page, by_touch=True), data)

    def open_page(self, test_clock=True, before_load=None, **window):
        return super().open_page(test_clock, before_load, **{**PHONE, **window})


# What the page says to screen readers, each time as it says it: the
# clock's time and the lines.
NEWS_RECORDER = """
window.news = [];
document.addEventListener('DOMContentLoaded', () => {
  new MutationObserver(changes => {
    for (const change of changes)
      if (change.addedNodes.length)
        news.push([vaqappClock.now(), [...change.addedNodes].map(line => line.textContent)]);
  }).observe(document.getElementById('said'), { childList: true });
});
"""

NEW_SCHOOL, OLD_SCHOOL = "nEWsKEWl aSKeE", "oLDsKEWl aSKeE"
QUESTIONS = ["enter your first 2 initials", "enter your full handle", "how long have you been doing ascii?",
             "what are your current affiliations?", "what were your previous affiliations?",
             "how much work can you do a month?", "do you have internet access?", "do you run a bbs?",
             "email address (if you have axs)", "how can we get in contact with you?"]
CLOSING = ["you have completed the application bitch! contact", "the file has been saved as VAQAPP.APP",
           'either "qx" or "_3m" on irc, or find other way to', "contact torvalune or quorbelix."]


PROMPT = "destroy your enter key  yek retne ruoy yortsed"
TITLE_PICTURE, FORM_PICTURE = "The VaQ title picture", "The application form's frame"
REJECTION = ["sorry bitz, vaq doesnt adcept old skewl ascii artists.",
             "your ass is just going tew have tew find another gRewP", "-VaQ"]


def reading(page):
    """The screen as a screen reader reads it: its words and its pictures'
    labels, each as the accessibility tree names it, in order."""
    return [name.strip() for name in page.tab.accessible_texts("the PC's screen", roles=("StaticText", "image"))
            if name.strip()]


def typed_field(page):
    """The value of the text field that has the focus, as the accessibility tree gives it."""
    return page.tab.evaluate("document.activeElement.id === 'keyboard' ? document.activeElement.value : null")


class ScreenReader(PageTest):
    def test_each_screen_reads_as_its_words_and_says_them_once(self):
        readings, fields = {}, {}

        def read(time_ms, name):
            return act(time_ms, lambda page: readings.update({name: reading(page)}))
        menu_at = MENU_SHOWN + 100
        form_ready = menu_at + 300 + 2 * FADE_40
        # The title's line typed ahead, right after the prompt on its row.
        steps = [text(0, "ab"), key(0, "Enter"), read(TITLE_SHOWN + 100, "title"), read(menu_at, "menu"),
                 key(menu_at + 100, "Down"), key(menu_at + 200, "Up"), key(menu_at + 300, "Enter")]
        for k, answer in enumerate(ANSWERS):
            asked = form_ready + 100 + 20 * k
            steps += [read(asked, f"question {k + 1}"), text(asked + 5, answer), read(asked + 10, f"answer {k + 1}"),
                      act(asked + 11, lambda page, k=k: fields.update({k: typed_field(page)})),
                      key(asked + 15, "Enter")]
        completion = form_ready + 100 + 20 * len(ANSWERS) + 2 * FADE_40
        steps += [read(completion + 100, "completion"), key(completion + SWEEP + 500, "Enter")]
        _, _, page = self.run_both(steps, before_load=NEWS_RECORDER)

        self.assertEqual(readings["title"], [TITLE_PICTURE, PROMPT])
        self.assertEqual(readings["menu"], ["select style of askee binzitz!", NEW_SCHOOL, OLD_SCHOOL])
        for k, (question, answer) in enumerate(zip(QUESTIONS, ANSWERS)):
            self.assertEqual(readings[f"question {k + 1}"], [FORM_PICTURE, question])
            self.assertEqual(readings[f"answer {k + 1}"], [FORM_PICTURE, question, answer])
        self.assertEqual(readings["completion"], CLOSING + [PROMPT])
        # The line being typed is the text field's own, for the reader to echo.
        self.assertEqual(fields, dict(enumerate(ANSWERS)))
        self.assertEqual(page.tab.evaluate("document.activeElement.id"), "keyboard")

        # Each new screen's words, once: the typed characters never; nothing
        # while the colours change (the title's key prompt sweeping, the
        # fades out and in); the menu's entry as it becomes the chosen one.
        news = page.tab.evaluate("news")
        said = [lines for _, lines in news]
        self.assertEqual(said, [[TITLE_PICTURE], [PROMPT], ["select style of askee binzitz!", NEW_SCHOOL, OLD_SCHOOL],
                                [OLD_SCHOOL], [NEW_SCHOOL], [FORM_PICTURE]] + [[question] for question in QUESTIONS] +
                         [CLOSING, [PROMPT]])
        self.assertEqual(page.text_of("status"), "vaqapp ended with 0")

    def test_the_rejection_reads_as_its_words(self):
        rejection_shown = MENU_SHOWN + 2 * FADE_40
        readings = {}
        steps = [key(0, "Enter"), key(TITLE_LEFT + 100, "Down"), key(TITLE_LEFT + 200, "Enter"),
                 act(rejection_shown + 100, lambda page: readings.update(rejection=reading(page))),
                 key(rejection_shown + SWEEP + 1000, "x")]
        self.run_both(steps)
        self.assertEqual(readings["rejection"], REJECTION + [PROMPT])


# Keys typed once the screen has lost the focus: the page's, never the
# program's. Each away key is followed by the key it comes back with.
AWAY_AND_BACK = [("Tab", "Shift+Tab"), ("Shift+Tab", "Tab"), ("Tab", "click")]
TYPED_AWAY = ["Space", "Enter", "v"]


class Focus(PageTest):
    """Keys reach the program only while the screen has the focus."""

    def away_steps(self, start_ms, checks):
        """Each way of leaving the screen with each key typed away, then back
        and one key the program takes; the script has only those."""
        steps, at = [], start_ms
        for away, back in AWAY_AND_BACK:
            for typed in TYPED_AWAY:
                name = f"{away}, {typed}"
                steps.append(browsers_key(at, away))
                steps.append(act(at + 1, lambda page, name=name: checks.update({name: self.focus_state(page)})))
                steps.append(browsers_key(at + 2, " " if typed == "Space" else typed))
                if back == "click":
                    steps.append(act(at + 3, lambda page: page.tab.click("#stage")))
                else:
                    steps.append(browsers_key(at + 3, back))
                steps.append(act(at + 4, lambda page, name=name: checks.update({name + " back": self.focus_state(page)})))
                at += 10
        return steps, at

    def focus_state(self, page):
        """Where the focus is, and the body's class: "unfocused" when the screen shows it has lost it."""
        return page.tab.evaluate("[document.activeElement.id, document.body.className]")

    def test_in_an_answer_keys_typed_away_from_the_screen_change_nothing(self):
        checks = {}
        ask = FORM_READY
        steps = [key(0, "Enter"), key(MENU_SHOWN + 300, "Enter"), text(ask + 100, "ab")]
        away, at = self.away_steps(ask + 200, checks)
        steps += away + [text(at, "c"), snap(at + 5, "the answer"), key(at + 10, "Enter"), snap(at + 20, "asked"),
                         ctrl_c(at + 30)]
        report, _, page = self.run_both(steps)
        self.assertEqual(report.snaps["the answer"][1].screen[23][21:25], "abc ")
        self.assertTrue(report.snaps["asked"][1].screen[21].strip("$ ").startswith(QUESTIONS[1]))
        self.assert_away_and_back(checks)

    def test_on_the_menu_keys_typed_away_from_the_screen_change_nothing(self):
        checks = {}
        steps = [key(0, "Enter"), snap(MENU_SHOWN + 50, "menu")]
        away, at = self.away_steps(MENU_SHOWN + 100, checks)
        steps += away + [snap(at, "after"), key(at + 10, "Down"), snap(at + 20, "switched"), key(at + 30, "Esc")]
        report, _, _ = self.run_both(steps)
        self.assertEqual(report.snaps["after"][1].attributes, report.snaps["menu"][1].attributes)
        self.assertNotEqual(report.snaps["switched"][1].attributes, report.snaps["menu"][1].attributes)
        self.assert_away_and_back(checks)

    def assert_away_and_back(self, checks):
        for away, back in AWAY_AND_BACK:
            for typed in TYPED_AWAY:
                name = f"{away}, {typed}"
                focus, look = checks[name]
                self.assertNotEqual(focus, "keyboard", name)
                self.assertEqual(look, "unfocused", name)
                self.assertEqual(checks[name + " back"], ["keyboard", ""], name)

    def test_without_the_focus_the_cursor_is_the_outline_of_its_cell(self):
        report, _ = run_scripted(f"0 key Enter\n{MENU_SHOWN + 50} snap menu\n{MENU_SHOWN + 1000} key Esc\n")
        state = report.snaps["menu"][1]
        column, row = state.cursor
        attribute = state.attributes[row - 1][column - 1]
        ink, paper = colour(state.dac, attribute & 15), colour(state.dac, attribute >> 4 & 7)
        self.assertEqual(state.screen[row - 1][column - 1], " ")
        page = self.open_page()
        page.key("Enter")
        page.advance_to(MENU_SHOWN + 50)
        page.key("Tab")
        hollow = self.cell_pixels(page, column, row)
        self.assertEqual((hollow[0], hollow[15]), (ink * 9, ink * 9), "the outline's top and foot")
        self.assertEqual([line[:4] + line[-4:] for line in hollow[1:15]], [ink * 2] * 14, "its sides")
        self.assertEqual([line[4:32] for line in hollow[1:15]], [paper * 7] * 14, "hollow")
        page.key("Shift+Tab")
        self.assert_screen(page.canvas(), state, blink_lit(MENU_SHOWN + 50), "the focus back")

    def cell_pixels(self, page, column, row):
        """A cell's 16 lines of 9 pixels, as RGBA bytes."""
        width, _, pixels = page.canvas()
        return [pixels[((row - 1) * 16 + line) * width * 4 + (column - 1) * 36:][:36] for line in range(16)]


# The page's own drawing, for a picture of the test's: the module the page
# made for the program, kept where the test can reach it.
KEEP_THE_MODULE = """
Object.defineProperty(window, 'createVaqapp', {
  configurable: true,
  set(factory) {
    Object.defineProperty(window, 'createVaqapp', {
      configurable: true, writable: true,
      value: module => { window.vaqappModule = module; return factory(module); },
    });
  },
});
"""

# A picture whose every pixel differs from its neighbours: red tells the
# columns apart, green the rows.
SHOW_CHECKERBOARD = """(() => {
  const pixels = new Uint8ClampedArray(720 * 400 * 4);
  for (let y = 0; y < 400; ++y)
    for (let x = 0; x < 720; ++x)
      pixels.set([x % 2 ? 255 : 128, y % 2 ? 255 : 128, 0, 255], (y * 720 + x) * 4);
  vaqappModule.page.show(pixels, 720, 400, new Int32Array([0, 0, 720, 400]));
})()"""

# A white picture framed by a column and a row of blue at its left and top,
# of red at its right and bottom.
SHOW_FRAMED = """(() => {
  const pixels = new Uint8ClampedArray(720 * 400 * 4);
  for (let y = 0; y < 400; ++y)
    for (let x = 0; x < 720; ++x) {
      const colour = x === 0 || y === 0 ? [0, 0, 255] : x === 719 || y === 399 ? [255, 0, 0] : [255, 255, 255];
      pixels.set([...colour, 255], (y * 720 + x) * 4);
    }
  vaqappModule.page.show(pixels, 720, 400, new Int32Array([0, 0, 720, 400]));
})()"""

# The colours of a screenshot at the middle of each edge of what is not
# black in a box: left, right, top, bottom.
EDGES_IN_SCREENSHOT = """async (png, [left, top, width, height]) => {
  const picture = await createImageBitmap(await (await fetch('data:image/png;base64,' + png)).blob());
  const canvas = new OffscreenCanvas(picture.width, picture.height);
  const context = canvas.getContext('2d');
  context.drawImage(picture, 0, 0);
  const at = (x, y) => [...context.getImageData(x, y, 1, 1).data.slice(0, 3)];
  const lit = (x, y) => at(x, y).some(v => v > 0);
  const middleX = left + (width >> 1), middleY = top + (height >> 1);
  let right = left + width - 1, bottom = top + height - 1;
  while (right > left && !lit(right, middleY)) --right;
  while (bottom > top && !lit(middleX, bottom)) --bottom;
  return [at(left, middleY), at(right, middleY), at(middleX, top), at(middleX, bottom)];
}"""

# The runs of one colour along a row of a screenshot (its red) and along a
# column (its green) within a box, where they are not black: where each
# starts, its length and its colour.
RUNS_IN_SCREENSHOT = """async (png, row, column, [left, top, width, height]) => {
  const picture = await createImageBitmap(await (await fetch('data:image/png;base64,' + png)).blob());
  const canvas = new OffscreenCanvas(picture.width, picture.height);
  const context = canvas.getContext('2d');
  context.drawImage(picture, 0, 0);
  const bytes = context.getImageData(0, 0, picture.width, picture.height).data;
  const runs = (from, count, value) => {
    const found = [];
    for (let i = from; i < from + count; ++i) {
      const v = value(i);
      if (v === 0) continue;
      if (found.length && found.at(-1)[2] === v && found.at(-1)[0] + found.at(-1)[1] === i) found.at(-1)[1]++;
      else found.push([i, 1, v]);
    }
    return found;
  };
  return [runs(left, width, x => bytes[(row * picture.width + x) * 4]),
          runs(top, height, y => bytes[(y * picture.width + column) * 4 + 1])];
}"""


class PixelRatios(PageTest):
    """Every pixel of the screen is the same number of device pixels wide
    and high at any devicePixelRatio; on a phone every cell is alike."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.reader = headless_chromium.Tab(cls.browser, 100, 100)

    def open_page(self, test_clock=True, before_load=None, **window):
        return super().open_page(test_clock, KEEP_THE_MODULE, **window)

    def device_rows_and_columns(self, page):
        """The stage's device rectangle, and how many device pixels each of
        the screen's columns and rows takes, from a screenshot."""
        page.tab.evaluate(SHOW_CHECKERBOARD)
        page.tab.screenshot_data()  # the browser lays the page out afresh: a change of ratio is seen
        ratio, rect = page.tab.evaluate("[devicePixelRatio, document.getElementById('stage').getBoundingClientRect()"
                                        ".toJSON()]")
        box = [rect[name] * ratio for name in ("left", "top", "width", "height")]
        for value in box:
            self.assertAlmostEqual(value, round(value), delta=0.001, msg=f"the stage at {box} device pixels")
        box = [round(value) for value in box]
        png = page.tab.screenshot_data()
        row_runs, column_runs = self.reader.evaluate(
            f"({RUNS_IN_SCREENSHOT})({json.dumps(png)}, {box[1] + 1}, {box[0] + 1}, {json.dumps(box)})", timeout=60)
        self.assertEqual((row_runs[0][0], column_runs[0][0]), tuple(box[:2]), "where the picture starts")
        for runs in (row_runs, column_runs):
            self.assertEqual([run[2] for run in runs[:2]], [128, 255])
            self.assertTrue(all(a[2] != b[2] and a[0] + a[1] == b[0] for a, b in zip(runs, runs[1:])),
                            "pixels side by side, none lost")
        width, height = (runs[-1][0] + runs[-1][1] - runs[0][0] for runs in (row_runs, column_runs))
        return (box[0], box[1], width, height), [run[1] for run in row_runs], [run[1] for run in column_runs]

    def assert_whole_multiple(self, page, what):
        (_, _, width, height), columns, rows = self.device_rows_and_columns(page)
        scale = width // 720
        self.assertGreaterEqual(scale, 1, what)
        self.assertEqual((width, height), (720 * scale, 400 * scale), what)
        self.assertEqual((len(columns), len(rows)), (720, 400), what)
        self.assertEqual(set(columns) | set(rows), {scale}, what)
        return scale

    def test_on_a_desktop_the_screen_is_a_whole_multiple_of_its_size_at_every_ratio(self):
        windows = [(1, 1021, 677), (1.25, 1001, 701), (1.25, 1533, 861), (1.5, 999, 557), (1.5, 1711, 1001),
                   (1.75, 853, 481), (1.75, 1237, 803), (2, 1501, 913), (3, 1283, 797)]
        for ratio, width, height in windows:
            with self.subTest(ratio=ratio, window=(width, height)):
                page = self.open_page(width=width, height=height, ratio=ratio)
                scale = self.assert_whole_multiple(page, f"{width}x{height} at {ratio}")
                # The largest that fits above the line under the screen.
                below = page.tab.evaluate("document.getElementById('controls').getBoundingClientRect().height")
                self.assertEqual(scale, min(width * ratio // 720, (height - below) * ratio // 400))

    def test_a_change_of_ratio_alone_is_refitted(self):
        page = self.open_page(width=1201, height=757, ratio=1.25)
        self.assert_whole_multiple(page, "at 1.25")
        for ratio in (1.75, 1.5, 1.25):
            page.tab.emulate(1201, 757, ratio)
            self.assert_whole_multiple(page, f"then at {ratio}")

    def test_a_zoomed_window_keeps_the_whole_multiple_that_fits(self):
        # 200 %: a window of 1280 device pixels, 640 CSS pixels.
        page = self.open_page(width=640, height=400, ratio=2)
        self.assertEqual(self.assert_whole_multiple(page, "640x400 at 2"), 1)

    def test_a_window_smaller_than_the_screen_shows_all_of_it_scaled_down(self):
        for ratio, width, height in ((1, 600, 380), (1.5, 401, 303), (1, 700, 330)):
            with self.subTest(ratio=ratio, window=(width, height)):
                page = self.open_page(width=width, height=height, ratio=ratio)
                page.tab.evaluate(SHOW_FRAMED)
                rect = page.tab.evaluate("document.getElementById('stage').getBoundingClientRect().toJSON()")
                self.assertTrue(rect["left"] >= 0 and rect["top"] >= 0 and rect["right"] <= width and
                                rect["bottom"] <= height, f"the stage at {rect}")
                self.assertAlmostEqual(rect["width"] / rect["height"], 720 / 400, delta=0.02)
                box = [round(rect[name] * ratio) for name in ("left", "top", "width", "height")]
                # The picture's first and last columns and rows are in view,
                # blended into their neighbours, none dropped.
                left, right, top, bottom = self.reader.evaluate(
                    f"({EDGES_IN_SCREENSHOT})({json.dumps(page.tab.screenshot_data())}, {json.dumps(box)})", timeout=60)
                for name, (red, green, blue) in (("left", left), ("top", top)):
                    self.assertTrue(blue > 100 and red < 250, f"the {name} edge: {(red, green, blue)}")
                for name, (red, green, blue) in (("right", right), ("bottom", bottom)):
                    self.assertTrue(red > 100 and blue < 250, f"the {name} edge: {(red, green, blue)}")

    def test_on_a_phone_the_screen_fills_the_width_in_cells_all_alike_and_stays_in_view(self):
        # Upright, on its side, and upright with an on-screen keyboard taking
        # the lower half; then the same phone at another ratio.
        phones = [(3, 390, 844), (3, 844, 390), (2.625, 412, 915), (2, 360, 740), (3, 390, 420)]
        for ratio, width, height in phones:
            with self.subTest(ratio=ratio, window=(width, height)):
                page = self.open_page(width=width, height=height, ratio=ratio, phone=True)
                self.assert_cells_alike(page, ratio, width, height)
        page.tab.emulate(390, 844, 2, phone=True)
        self.assert_cells_alike(page, 2, 390, 844)

    def assert_cells_alike(self, page, ratio, width, height):
        # Laid out at the phone's own width, nothing wider to zoom out for.
        self.assertEqual(page.tab.evaluate("[innerWidth, document.documentElement.scrollWidth]"), [width, width])
        (left, top, screen_width, screen_height), columns, rows = self.device_rows_and_columns(page)
        self.assertEqual((len(columns), len(rows)), (720, 400))
        cell_width, cell_height = sum(columns[:9]), sum(rows[:16])
        for runs, cell, size in ((columns, 9, cell_width), (rows, 16, cell_height)):
            for start in range(0, len(runs), cell):
                self.assertEqual(runs[start:start + cell], runs[:cell], f"the cell at pixel {start}")
            self.assertLessEqual(set(runs[:cell]), {size // cell, -(-size // cell)})
        self.assertEqual((screen_width, screen_height), (80 * cell_width, 25 * cell_height))
        self.assertAlmostEqual(cell_width / 9, cell_height / 16, delta=cell_height / 16 * 0.05)  # near square
        # Wholly in view, the keys under it too, and as big as whole cells allow.
        keys = page.tab.evaluate("document.getElementById('keys').getBoundingClientRect().toJSON()")
        device_width, device_height = width * ratio, height * ratio
        self.assertTrue(left >= 0 and top >= 0 and left + screen_width <= device_width and
                        top + screen_height <= device_height)
        self.assertTrue(keys["left"] >= 0 and keys["top"] >= 0 and keys["right"] <= width and keys["bottom"] <= height)
        if width < height:
            self.assertEqual(cell_width, device_width // 80, "the full width")
        else:
            self.assertGreater(screen_height, device_height * 0.9, "the full height")


# Every layout shift of the page, as the browser reckons them for its
# cumulative layout shift: its value and the elements that moved.
LAYOUT_SHIFTS = """
window.layoutShifts = [];
new PerformanceObserver(list => {
  for (const shift of list.getEntries())
    layoutShifts.push([shift.value, (shift.sources || []).map(source => source.node ? source.node.id || source.node.nodeName : '')]);
}).observe({ type: 'layout-shift', buffered: true });
"""
TWO_FRAMES = "new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))"
# Where each control is, by its id or its key, if it is shown.
CONTROL_BOXES = """[...document.querySelectorAll('button, a, #turn')].filter(e => e.offsetParent)
  .map(e => [e.id || e.dataset.key, e.getBoundingClientRect().toJSON()])"""


class Layout(PageTest):
    def test_the_layout_stands_before_the_script_runs(self):
        for window in (dict(width=1021, height=677), PHONE):
            with self.subTest(window=window):
                tab = headless_chromium.Tab(self.browser, **window)
                self.addCleanup(tab.send, "Page.close")
                tab.before_load(LAYOUT_SHIFTS)
                tab.send("Fetch.enable", patterns=[{"urlPattern": "*vaqapp.js*"}])
                tab.send("Page.navigate", url=self.server.url)
                held = self.browser.wait_event("Fetch.requestPaused", session=tab.session)
                tab.evaluate(TWO_FRAMES)  # laid out and painted, the script held back
                before = tab.evaluate(CONTROL_BOXES)
                self.assertTrue(before)
                tab.send("Fetch.continueRequest", requestId=held["requestId"])
                tab.wait_for("document.body.dataset.program === 'running'")
                tab.evaluate(TWO_FRAMES)
                self.assertEqual(tab.evaluate(CONTROL_BOXES), before)
                self.assertEqual(tab.evaluate("layoutShifts"), [])

    def test_without_webassembly_the_page_says_so_plainly(self):
        tab = headless_chromium.Tab(self.browser)
        self.addCleanup(tab.send, "Page.close")
        tab.before_load("delete window.WebAssembly;")
        tab.navigate(self.server.url)
        tab.wait_for("document.body.dataset.program === 'ended'")
        shown = tab.evaluate("[...document.querySelectorAll('button, a')].filter(e => e.offsetParent).map(e => e.id)")
        self.assertEqual(shown, ["help"], "no control that cannot help")
        self.assertEqual(tab.evaluate("document.getElementById('status').textContent"), "vaqapp could not start")
        self.assertEqual(tab.evaluate("document.getElementById('error').textContent"),
                         "This page needs a web browser with WebAssembly, which this one lacks or has turned off.")
        self.assertEqual(tab.exceptions(), [])

    def test_on_its_side_with_the_on_screen_keyboard_up_every_key_is_in_view(self):
        for width, height in ((844, 195), (844, 390), (740, 170)):
            with self.subTest(window=(width, height)):
                page = self.open_page(width=width, height=height, ratio=3, phone=True)
                boxes = dict(page.tab.evaluate(CONTROL_BOXES))
                self.assertEqual(set(boxes), {"ArrowUp", "ArrowDown", "Enter", "Escape", "Backspace", "break", "help"})
                for name, box in boxes.items():
                    self.assertTrue(box["left"] >= 0 and box["top"] >= 0 and box["right"] <= width and
                                    box["bottom"] <= height and box["width"] >= 36 and box["height"] >= 30,
                                    f"{name} at {box}")
                stage = page.tab.evaluate("document.getElementById('stage').getBoundingClientRect().toJSON()")
                self.assertTrue(stage["right"] <= min(box["left"] for box in boxes.values()), "the keys beside the screen")

    def test_upright_a_phone_is_told_to_turn_on_its_side(self):
        cases = [(PHONE, True), ({**PHONE, "height": 420}, True), (dict(PHONE, width=844, height=390), False),
                 (dict(width=1021, height=677), False)]
        for window, told in cases:
            with self.subTest(window=window):
                page = self.open_page(**window)
                self.assertEqual(page.tab.evaluate("!!document.getElementById('turn').offsetParent"), told)
        turn = page.tab.evaluate("document.getElementById('turn').textContent")
        self.assertEqual(turn, "Turn the phone on its side for bigger letters.")


# The rules of axe-core on landmarks, headings and regions.
LANDMARK_RULES = ["landmark-one-main", "landmark-no-duplicate-main", "landmark-main-is-top-level", "landmark-unique",
                  "page-has-heading-one", "empty-heading", "heading-order", "region"]


class Landmarks(PageTest):
    def axe_violations(self, page):
        if not page.tab.evaluate("typeof axe !== 'undefined'"):
            with open(SETTINGS.axe_core, encoding="utf-8") as source:
                page.tab.evaluate(source.read())
        return page.tab.evaluate(f"""axe.run(document, {{ runOnly: {{ type: 'rule', values: {json.dumps(LANDMARK_RULES)} }} }})
            .then(found => found.violations.map(v => [v.id, v.nodes.map(n => n.target.join(' '))]))""", timeout=60)

    def test_every_screen_has_one_main_landmark_a_heading_and_every_control_in_a_landmark(self):
        self.assertTrue(SETTINGS.axe_core and os.path.isfile(SETTINGS.axe_core),
                        "no axe-core: make test installs it (--axe-core names its axe.min.js)")
        found = {}

        def check(name):
            return lambda page: found.update({name: self.axe_violations(page)})
        # A click gives the screen the focus, as a phone's page takes none by itself.
        steps = [act(0, lambda page: page.tab.click("#stage")), key(0, "Enter"), act(TITLE_SHOWN + 100, check("title")), act(MENU_SHOWN + 100, check("menu")),
                 key(MENU_SHOWN + 300, "Enter"), act(FORM_READY + 100, check("form")),
                 ctrl_break_button(FORM_READY + 200)]
        for window in (dict(width=800, height=500), PHONE):
            with self.subTest(window=window):
                found.clear()
                _, _, page = self.run_both(steps, page=self.open_page(**window))
                found["the end"] = self.axe_violations(page)
                self.assertEqual(found, {name: [] for name in ("title", "menu", "form", "the end")})
        meta = self.open_page().tab.evaluate("document.querySelector('meta[name=description]').content")
        self.assertIn("application generator", meta)


class FromTheDisk(PageTest):
    def test_opened_from_the_disk_the_page_says_to_serve_its_folder(self):
        tab = headless_chromium.Tab(self.browser)
        self.addCleanup(tab.send, "Page.close")
        tab.navigate("file://" + os.path.join(SETTINGS.web_dir, "index.html"))
        tab.wait_for("document.body.dataset.program === 'ended'")
        self.assertEqual(tab.evaluate("document.getElementById('status').textContent"), "vaqapp could not start")
        self.assertIn("serve its folder (make serve", tab.evaluate("document.getElementById('error').textContent"))


class RealClock(PageTest):
    def test_on_the_browsers_own_clock_ctrl_c_ends_the_program_at_its_first_write(self):
        report, _ = run_scripted("0 break\n")
        page = self.open_page(test_clock=False)
        page.press("Control+KeyC")
        page.tab.wait_for("document.body.dataset.program === 'ended'", timeout=20)
        self.assertEqual(page.text_of("status"), "vaqapp ended with 255")
        self.assert_screen(page.canvas(), report.end, True, "the last screen")


if __name__ == "__main__":
    parser = argparse.ArgumentParser(add_help=False)
    parser.add_argument("--web-dir", required=True)
    parser.add_argument("--vaqapp-script", required=True)
    parser.add_argument("--font", default=SETTINGS.font)
    parser.add_argument("--axe-core", help="axe-core's axe.min.js, for the rules on landmarks and headings")
    SETTINGS, rest = parser.parse_known_args()
    SETTINGS.web_dir = os.path.abspath(SETTINGS.web_dir)
    SETTINGS.vaqapp_script = os.path.abspath(SETTINGS.vaqapp_script)
    unittest.main(argv=[sys.argv[0], *rest])
