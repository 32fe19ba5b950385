#!/usr/bin/env python3
"""Takes pictures of the page in headless Chromium: the title, the menu, the
form while the fourth answer is typed, and the completion screen, as
page_title.png, page_menu.png, page_form.png and page_completion.png; and
the same run on a phone held upright (390x844 CSS pixels at a
devicePixelRatio of 3), by touch, as page_phone_*.png, each cut to the
line above the screen, the screen and the keys under it.

    take_web_screenshots.py [WEB_DIR [FOLDER [SCALE]]]   (default build/web build/web-screenshots 1)

The page runs on a clock this script moves, so each picture shows the same
moment every time: the screen faded in, the key prompt half-way through its
sweep. SCALE is the whole multiple the window leaves room for.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import headless_chromium  # noqa: E402
import vaqapp_page  # noqa: E402

# Virtual times of a run with each screen left as soon as it can be: fades
# of 64 steps, key prompt sweeps of 37 frames of 50 ms.
FADE_40 = 64 * 40
TITLE_SHOWN = FADE_40 + 64 * 10
SWEEP = 37 * 50
SCREEN_CHANGE = 2 * FADE_40

ANSWERS = ["ak", "asciikid", "since 1996", "none, looking for one", "blocktown, ansi union", "4 or 5", "yes", "no",
           "asciikid@example.org", "on irc, #asciiart"]

# What the line above the screen, the screen and the keys under it take on
# a phone, in CSS pixels.
PHONE_PICTURE = """(() => {
  const top = document.getElementById('turn').getBoundingClientRect().top;
  const bottom = document.getElementById('controls').getBoundingClientRect().bottom;
  return [Math.max(0, top - 16), Math.min(innerHeight, bottom + 16)];
})()"""


def run(page, picture, enter, type_text):
    """The whole job, a picture of each screen; `enter` and `type_text` are
    how Enter is pressed and an answer typed."""
    picture("title", TITLE_SHOWN + SWEEP // 2)
    enter()
    menu_shown = TITLE_SHOWN + SWEEP + SCREEN_CHANGE
    picture("menu", menu_shown + 500)
    enter()
    at = menu_shown + 500 + SCREEN_CHANGE + 500
    for number, answer in enumerate(ANSWERS, start=1):
        page.advance_to(at)
        type_text(answer)
        if number == 4:
            picture("form", at + 1000)
        enter()
        at += 1500
    completion_shown = at + SCREEN_CHANGE
    picture("completion", completion_shown + SWEEP // 2)
    enter()
    page.advance_to(completion_shown + 2 * SWEEP)
    if page.state() != "ended" or not page.shown("download"):
        sys.exit("the page did not get to its end with a file to offer: the pictures show no whole run")


def take(web_dir, folder, scale):
    os.makedirs(folder, exist_ok=True)
    width, height = 720 * scale + 40, 400 * scale + 80  # the screen, and room for the line below it
    with headless_chromium.FolderServer(web_dir) as server, headless_chromium.Chromium() as browser:
        page = vaqapp_page.VaqappPage(browser, server.url, width, height)

        def picture(name, at_ms):
            page.advance_to(at_ms)
            page.settle()
            path = os.path.join(folder, f"page_{name}.png")
            page.tab.screenshot(path)
            print(path)

        run(page, picture, lambda: page.key("Enter"), page.type)

        phone = vaqapp_page.VaqappPage(browser, server.url, 390, 844, ratio=3, phone=True)

        def phone_picture(name, at_ms):
            phone.advance_to(at_ms)
            phone.settle()
            top, bottom = phone.tab.evaluate(PHONE_PICTURE)
            path = os.path.join(folder, f"page_phone_{name}.png")
            phone.tab.screenshot(path, clip=(0, top, 390, bottom - top))
            print(path)

        phone.tab.tap("#stage")
        run(phone, phone_picture, lambda: phone.tap_key("Enter"), phone.on_screen_keyboard)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    take(arguments[0] if arguments else "build/web", arguments[1] if len(arguments) > 1 else "build/web-screenshots",
         int(arguments[2]) if len(arguments) > 2 else 1)
