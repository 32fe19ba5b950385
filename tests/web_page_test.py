#!/usr/bin/env python3
"""The page, whole, in headless Chromium.

Each test types a key script into the page as browser key events, on the
page's test clock, and runs the same script through vaqapp_script. At every
snap of the script the canvas is read back and each of its 2,000 cells
compared with what the scripted program's report says there: the cell's
glyph, pixel by pixel, in its foreground and background colours as the DAC
registers of the report give them (mid-fade too), the cursor's lines where
the cursor is lit. The file the page offers for download must be the
scripted program's file, byte for byte.

    web_page_test.py --web-dir build/web --vaqapp-script build/vaqapp_script [--font F] [unittest args]
"""
import argparse
import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import headless_chromium  # noqa: E402
import vaqapp_page  # noqa: E402

SETTINGS = argparse.Namespace(web_dir=None, vaqapp_script=None, font="/usr/share/consolefonts/default8x16.psf.gz")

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

    def open_page(self, test_clock=True, before_load=None):
        page = vaqapp_page.VaqappPage(self.browser, self.server.url, test_clock=test_clock,
                                      before_load=before_load)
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

    def download(self, page):
        """The bytes the page offers as vaqapp.app."""
        self.assertTrue(page.shown("download"))
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))
        self.browser.forget_events("Browser.downloadWillBegin")
        self.browser.forget_events("Browser.downloadProgress")
        page.tab.click("#download")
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
            steps += [text(at, answer), snap(at + 5, f"echo {k + 1}"), key(at + 10, "Enter")]
        tenth = FORM_READY + 10000 + 10
        completion = tenth + 2 * FADE_40
        steps += [snap(tenth + FADE_40 // 2, "form fading out"), snap(completion - 700, "completion fading in"),
                  snap(completion + 601, "completion"), text(completion + 1000, "x")]
        report, data, page = self.run_both(steps)
        self.assertEqual(report.exit_code, 0)
        self.assertIsNotNone(data)
        self.assertEqual(self.download(page), data)
        self.assertFalse(page.shown("error"))
        # Nothing came from anywhere but the page's own folder.
        elsewhere = [url for url in page.requests() if not url.startswith((self.server.url, "blob:", "data:"))]
        self.assertEqual(elsewhere, [])


# Keydowns as the page saw them once it was done with them.
KEY_RECORDER = """
window.keydowns = [];
window.addEventListener('keydown', e => keydowns.push([e.key, e.code, e.defaultPrevented]));
"""


class MenuKeys(PageTest):
    def test_keys_the_menu_does_not_take_change_nothing_and_the_browser_acts_on_none(self):
        at = MENU_SHOWN + 100
        # Alt+Left is the browser's Back, Ctrl+r its Reload, F5 too.
        names = ["Alt+n", "Ctrl+Up", "Alt+Down", "Alt+Left", "Shift+Tab", "Ctrl+r", "Alt+1", "Alt+F4", "Ctrl+F1",
                 "Tab", "Backspace", "F1", "F5", "F12", "Home", "End", "PgUp", "PgDn", "Left", "Del"]
        steps = [key(0, "Enter"), snap(MENU_SHOWN + 10, "before")]
        steps += [key(at + 5 * i, name) for i, name in enumerate(names)]
        steps += [text(at + 200, "aZ q"), snap(at + 300, "after"),
                  key(at + 400, "Down"), snap(at + 500, "switched"), key(at + 600, "Esc")]
        page = self.open_page(before_load=KEY_RECORDER)
        history = page.tab.evaluate("history.length")
        report, _, page = self.run_both(steps, page=page)
        self.assertEqual(report.exit_code, 0)
        self.assertEqual(report.snaps["after"][1].screen, report.snaps["before"][1].screen)
        self.assertEqual(report.snaps["after"][1].attributes, report.snaps["before"][1].attributes)
        self.assertNotEqual(report.snaps["switched"][1].attributes, report.snaps["before"][1].attributes)
        keydowns = page.tab.evaluate("keydowns")
        self.assertGreater(len(keydowns), 20)
        let_through = [down for down in keydowns if not down[2] and down[0] not in ("Control", "Shift")]
        self.assertEqual(let_through, [])
        self.assertEqual(page.tab.evaluate("document.activeElement.id"), "screen")
        self.assertEqual(page.tab.evaluate("history.length"), history)  # nor gone back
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
                self.assertEqual(page.tab.evaluate("document.activeElement.id"), "screen")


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
    SETTINGS, rest = parser.parse_known_args()
    SETTINGS.web_dir = os.path.abspath(SETTINGS.web_dir)
    SETTINGS.vaqapp_script = os.path.abspath(SETTINGS.vaqapp_script)
    unittest.main(argv=[sys.argv[0], *rest])
