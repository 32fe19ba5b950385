#!/usr/bin/env python3
"""The page's figures of make bench, one a line as NAME VALUE UNIT.

    web_figures.py WEB_DIR

web_bytes: the size of every file of the page's folder together.
web_first_picture_ms: from the start of the page's loading to the first
  frame on its canvas, the median of 5 loads with the browser's cache off,
  headless Chromium on this machine.
web_fade_out_wall_ratio: the title's fade_out(40) in the page on the
  browser's own clock, its wall time over the 2560 ms it is meant to take.
  The fade is found in a log of the page's clock: the program asks for each
  delay's wait and is woken when it is over; the fade is 64 delays 40 ms
  apart from a standing start (it follows a wait for Enter), timed from
  where its first wait was reckoned to its last wake-up.
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import headless_chromium  # noqa: E402
import vaqapp_page  # noqa: E402

LOADS = 5
FADE_STEPS = 64
STEP_MS = 40
# The title waits for Enter once its key prompt has swept (3200 + 1850 ms).
TITLE_READ_LINE_MS = 5050

# The browser's clock, each wait asked for and each one over kept in a log:
# [asked at, ms, over at].
LOGGING_CLOCK = """
window.clockLog = [];
window.vaqappClock = {
  now: () => performance.now(),
  after(ms, run) {
    const entry = [performance.now(), ms, null];
    clockLog.push(entry);
    setTimeout(() => { entry[2] = performance.now(); run(); }, Math.ceil(ms));
  },
};
"""


def figure(name, value, unit):
    print(f"{name} {value:.6g} {unit}")


def folder_bytes(folder):
    return sum(os.path.getsize(os.path.join(root, name)) for root, _, names in os.walk(folder) for name in names)


def first_picture_ms(browser, url):
    tab = headless_chromium.Tab(browser)
    tab.send("Network.enable")
    tab.send("Network.setCacheDisabled", cacheDisabled=True)
    times = []
    for load in range(LOADS):
        tab.navigate(f"{url}?load={load}")
        times.append(tab.wait_for("performance.getEntriesByName('vaqapp first picture').map(e => e.startTime)[0]"))
    return statistics.median(times)


def fade_out_wall_ratio(browser, url):
    page = vaqapp_page.VaqappPage(browser, url, test_clock=False, before_load=LOGGING_CLOCK)
    started_ms = page.tab.evaluate("performance.now()")
    page.type("a")  # ends the key prompt after its sweep; the title's line then waits
    page.tab.wait_for(f"performance.now() > {started_ms + TITLE_READ_LINE_MS + 500}", timeout=30)
    entered_ms = page.tab.evaluate("performance.now()")
    page.key("Enter")
    time.sleep((FADE_STEPS * STEP_MS + 500) / 1000)
    page.tab.wait_for(f"clockLog.filter(e => e[0] > {entered_ms} && e[2] !== null).length > {FADE_STEPS + 8}")
    log = [entry for entry in page.tab.evaluate("clockLog") if entry[0] > entered_ms and entry[2] is not None]
    for first in log:
        if STEP_MS - 2 < first[1] <= STEP_MS:  # the cursor's blinking waits too, for other times
            fade = fade_steps(log, first[0] + first[1])
            if fade:
                # From where its first wait was reckoned, to its last wake-up.
                start_ms, end_ms = fade[0] - STEP_MS, fade[-1]
                return (end_ms - start_ms) / (FADE_STEPS * STEP_MS)
    raise RuntimeError("no fade of 64 steps of 40 ms in the clock's log")


def fade_steps(log, first_deadline_ms):
    """The deadline of the first step and the last wake-up of each step, if
    the log holds 64 steps 40 ms apart from that deadline."""
    ends = []
    for step in range(FADE_STEPS):
        deadline_ms = first_deadline_ms + step * STEP_MS
        waits = [entry for entry in log if abs(entry[0] + entry[1] - deadline_ms) < 0.5]
        if not waits:
            return None
        ends.append(max(entry[2] for entry in waits))
    return [first_deadline_ms] + ends


def main(folder):
    figure("web_bytes", folder_bytes(folder), "bytes")
    with headless_chromium.FolderServer(folder) as server, headless_chromium.Chromium() as browser:
        figure("web_first_picture_ms", first_picture_ms(browser, server.url), "ms")
        figure("web_fade_out_wall_ratio", fade_out_wall_ratio(browser, server.url), "ratio")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: web_figures.py WEB_DIR")
    main(sys.argv[1])
