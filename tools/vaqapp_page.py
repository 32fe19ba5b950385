"""vaqapp's page in headless Chromium, on a clock the caller moves.

Before the page loads, a clock of its own takes the place of the browser's
(the page looks for window.vaqappClock): the program's delays and the
cursor's blinking then wait for advance_to(), which runs every timer due in
turn, each at its exact time, and lets the program run on after each to its
next wait. So a run in the page keeps the same times as a run of
vaqapp_script, to the millisecond, however fast the machine is.

Keys are typed as real keyboard events, by the names vaqapp_script's scripts
use (Enter, Esc, Up, F5, x, with modifiers Ctrl+Up, Alt+n), as characters,
or as a combination of modifiers and a key's place ("Control+KeyC"). Or as
a touch screen has them: taps on the keys under the screen, and text as an
on-screen keyboard sends it.
"""
import base64
import json

import headless_chromium
from headless_chromium import ALT, CTRL, META, SHIFT

TEST_CLOCK = r"""
window.vaqappClock = (() => {
  let now = 0;
  let order = 0;
  const timers = [];
  const channel = new MessageChannel();
  // One task later: by then the program, woken by a promise, has run on to its next wait.
  const settle = () => new Promise(resolve => {
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
  const earliestBefore = time => {
    let found = -1;
    timers.forEach((timer, i) => {
      if (timer.at < time && (found < 0 || timer.at < timers[found].at ||
                              (timer.at === timers[found].at && timer.order < timers[found].order)))
        found = i;
    });
    return found;
  };
  return {
    now: () => now,
    after(ms, run) { timers.push({ at: now + Math.max(0, ms), order: order++, run }); },
    settle,
    // Every timer due before `time` runs at its own time; then the clock
    // stands at `time`. Timers due at `time` wait: what the caller does then
    // comes first, as a script's events at a time come before vaqapp_script
    // goes on from a delay that ends then.
    async advanceTo(time) {
      await settle();
      for (let next = earliestBefore(time); next >= 0; next = earliestBefore(time)) {
        const [timer] = timers.splice(next, 1);
        now = Math.max(now, timer.at);
        timer.run();
        await settle();
      }
      now = Math.max(now, time);
    },
  };
})();
"""

# Keys by the names of vaqapp_script's scripts: KeyboardEvent key and code,
# and the Windows key code Chromium wants with them.
NAMED_KEYS = {
    "Enter": ("Enter", "Enter", 13), "Esc": ("Escape", "Escape", 27), "Backspace": ("Backspace", "Backspace", 8),
    "Tab": ("Tab", "Tab", 9), "Up": ("ArrowUp", "ArrowUp", 38), "Down": ("ArrowDown", "ArrowDown", 40),
    "Left": ("ArrowLeft", "ArrowLeft", 37), "Right": ("ArrowRight", "ArrowRight", 39),
    "Home": ("Home", "Home", 36), "End": ("End", "End", 35), "PgUp": ("PageUp", "PageUp", 33),
    "PgDn": ("PageDown", "PageDown", 34), "Ins": ("Insert", "Insert", 45), "Del": ("Delete", "Delete", 46),
    **{f"F{n}": (f"F{n}", f"F{n}", 111 + n) for n in range(1, 13)},
}
NAMED_TEXT = {"Enter": "\r"}

# The places of the characters of a US keyboard, and which need Shift.
_PLAIN = "`1234567890-=[]\\;',./"
_SHIFTED = "~!@#$%^&*()_+{}|:\"<>?"
_PLACES = ["Backquote"] + [f"Digit{d}" for d in "1234567890"] + [
    "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote", "Comma", "Period", "Slash"]
_MODIFIER_NAMES = {"Alt": ALT, "Control": CTRL, "Meta": META, "Shift": SHIFT}


def character_key(character):
    """key, code, key code, modifiers and text of a key typing `character`."""
    if character.isascii() and character.isalpha():
        shift = SHIFT if character.isupper() else 0
        return character, f"Key{character.upper()}", ord(character.upper()), shift, character
    if character == " ":
        return " ", "Space", 32, 0, " "
    if character in _PLAIN:
        place = _PLACES[_PLAIN.index(character)]
        return character, place, 0, 0, character
    if character in _SHIFTED:
        place = _PLACES[_SHIFTED.index(character)]
        return character, place, 0, SHIFT, character
    return character, "", 0, 0, character  # a key of another layout


def place_key(place):
    """key, code and key code of a key named by its place, unshifted."""
    if place.startswith("Key") and len(place) == 4:
        return place[3].lower(), place, ord(place[3])
    if place.startswith("Digit") and len(place) == 6:
        return place[5], place, ord(place[5])
    if place in _PLACES:
        return _PLAIN[_PLACES.index(place)], place, 0
    for key, code, number in NAMED_KEYS.values():
        if place == code:
            return key, code, number
    raise ValueError(f"no key at {place}")


class VaqappPage:
    """The page at `url` in a tab of `browser`, on the test clock unless told otherwise."""

    def __init__(self, browser, url, width=800, height=500, test_clock=True, before_load=None, ratio=1,
                 phone=False):
        self.tab = headless_chromium.Tab(browser, width, height, ratio, phone)
        self.test_clock = test_clock
        self.tab.send("Network.enable")
        if test_clock:
            self.tab.before_load(TEST_CLOCK)
        if before_load:
            self.tab.before_load(before_load)
        self.tab.navigate(url)
        self.started_ms = self.wait_until_running()

    def requests(self):
        """Every URL the page has asked for so far."""
        return [event["params"]["request"]["url"] for event in self.tab.browser.events
                if event.get("method") == "Network.requestWillBeSent" and event.get("sessionId") == self.tab.session]

    def state(self):
        return self.tab.evaluate("document.body.dataset.program || ''")

    def wait_until_running(self, timeout=30):
        """Waits for the program to start; the clock's time it started at."""
        self.tab.wait_for("document.body.dataset.program === 'running'", timeout)
        if not self.test_clock:
            return None
        return self.tab.evaluate("vaqappClock.settle().then(() => vaqappClock.now())")

    def advance_to(self, run_ms):
        """The clock to `run_ms` after the program started; every timer due before then has run."""
        self.tab.evaluate(f"vaqappClock.advanceTo({self.started_ms + run_ms})", timeout=120)

    def settle(self):
        if self.test_clock:
            self.tab.evaluate("vaqappClock.settle()")

    def key(self, name):
        """A key by its name in vaqapp_script's scripts: "Enter", "F5", "x",
        after modifiers if any, as in "Ctrl+Up", "Alt+n" or "Shift+Tab"."""
        modifiers = 0
        while "+" in name[:-1]:
            held, name = name.split("+", 1)
            modifiers |= {"Shift": SHIFT, "Ctrl": CTRL, "Alt": ALT}[held]
        if name in NAMED_KEYS:
            key, code, number = NAMED_KEYS[name]
            typed = NAMED_TEXT.get(name)
        else:
            key, code, number, shift, typed = character_key(name)
            modifiers |= shift
            if modifiers & SHIFT and key.isalpha():
                key = typed = key.upper()
        if modifiers & (ALT | CTRL):
            typed = None  # what Chromium sends for a key held with Alt or Ctrl
        self.tab.press(key, code, number, modifiers, typed)

    def type(self, text):
        for character in text:
            key, code, number, modifiers, typed = character_key(character)
            self.tab.press(key, code, number, modifiers, typed)

    def press(self, combination):
        """A combination such as "Alt+KeyN", "Control+ArrowUp" or "Shift+Tab"."""
        *modifier_names, place = combination.split("+")
        modifiers = 0
        for name in modifier_names:
            modifiers |= _MODIFIER_NAMES[name]
        if place in NAMED_KEYS:
            key, code, number = NAMED_KEYS[place]
        else:
            key, code, number = place_key(place)
        if modifiers & SHIFT and len(key) == 1:
            key = key.upper()
        typed = key if len(key) == 1 and not modifiers & (ALT | CTRL | META) else None
        self.tab.press(key, code, number, modifiers, typed)

    def click_ctrl_break(self):
        self.tab.click("#break")

    def tap_key(self, name):
        """A tap on a key under the screen: Up, Down, Enter, Esc, Backspace or Ctrl-Break."""
        if name == "Ctrl-Break":
            self.tab.tap("#break")
        else:
            self.tab.tap(f"#keys [data-key={json.dumps(NAMED_KEYS[name][0])}]")

    def on_screen_keyboard(self, text):
        """Text as an on-screen keyboard sends it: a keydown that names no
        key (229), the text, the key let go."""
        unnamed = dict(key="Unidentified", code="", windowsVirtualKeyCode=229)
        self.tab.send("Input.dispatchKeyEvent", type="rawKeyDown", **unnamed)
        self.tab.insert_text(text)
        self.tab.send("Input.dispatchKeyEvent", type="keyUp", **unnamed)

    def composing(self, steps):
        """An input method's composition through each of `steps`, left open."""
        for text in steps:
            self.tab.compose(text)

    def composed(self, steps, committed):
        """An input method's composition through each of `steps`, then `committed`."""
        self.composing(steps)
        self.tab.insert_text(committed)

    def start_again(self):
        self.tab.click("#again")
        self.started_ms = self.wait_until_running()

    def canvas(self):
        """The canvas as width, height and its RGBA bytes, once the program has run on to its wait."""
        self.settle()
        width, height, data = self.tab.evaluate("""(() => {
            const canvas = document.getElementById('screen');
            const bytes = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
            let text = '';
            for (let i = 0; i < bytes.length; i += 0x8000)
                text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
            return [canvas.width, canvas.height, btoa(text)];
        })()""")
        return width, height, base64.b64decode(data)

    def text_of(self, element_id):
        return self.tab.evaluate(f"document.getElementById({json.dumps(element_id)}).textContent")

    def shown(self, element_id):
        return self.tab.evaluate(f"!document.getElementById({json.dumps(element_id)}).hidden")
