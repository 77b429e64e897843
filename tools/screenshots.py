#!/usr/bin/python3
"""Renders the README's pictures of the door from a real game.

    tools/screenshots.py path/to/derrikon OUTPUT_DIR

The door is installed into a scratch door directory and started as a board
starts it, with the caller on a socket (the end-to-end tests' harness). A few
callers play first so that the hall of fame has company; then the featured
caller plays a seeded game on a fixed date. At each screen worth showing, the
caller's byte stream so far, replayed into a terminal model, gives the screen
as the caller sees it; that screen is written out as a plain ANSI file (every
cell with its colors, in code page 437) and rendered with Debian's ansilove.
The same seeds and date give the same pictures every time, so the pictures
change only when a screen does.

The web pages are drawn by Debian's headless Chromium, as the end-to-end test
of the pages opens them: the hall of fame's page the games left beside the
bulletin, at a desktop's width, and the league's page of a hub and a member on
this machine, at a phone's.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))

import harness  # noqa: E402
from caller import play_game  # noqa: E402
from harness import Door  # noqa: E402
from web_pages import Browser, make_league  # noqa: E402

START_AT = "2024-05-14 20:00:00"
FEATURED = (harness.CALLER_NAME, "1993")
EARLIER_CALLERS = [("Ruth Calloway", "7"), ("Dale Whitaker", "23"), ("Vern Oakes", "51")]

# The screens, by file name: the prompt at which each is taken (its name in
# tests/e2e/prompts.txt) and, where a prompt comes more than once, what the
# screen must show.
SHOTS = [
    ("display-menu", "menu", None),
    ("title", "title", None),
    ("map-report", "drill", "[Geological Report]"),
    ("rig", "continue", "YOU'VE STRUCK OIL"),
    ("balance-sheet", "move", "[Balance Sheet for Well"),
    ("hall-of-fame", "play_again", "Hall Of Fame"),
]

# The web pages: (file name, width in CSS pixels, a phone's viewport).
WEB_SHOTS = [("web-hall-of-fame", 800, False), ("web-league", 360, True)]
LEAGUE_DATE = (5, 12, 2024)
HUB_SCORES = [(b"Hank Dillard", 61250, LEAGUE_DATE), (b"Ruth Calloway", 18400, LEAGUE_DATE)]
MEMBER_SCORES = [(b"Anne Hollis", 73800, LEAGUE_DATE), (b"Dale Whitaker", 29100, LEAGUE_DATE),
                 (b"Vern Oakes", 9650, LEAGUE_DATE)]

ANSI_COLORS = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]


def color_index(name, default):
    """A terminal-model color name as (ANSI color 0-7, bright)."""
    if name == "default":
        return default, False
    bright = name.startswith("bright")
    if bright:
        name = name[len("bright"):]
    return ANSI_COLORS.index(name), bright


def screen_as_ansi(screen):
    """The screen's cells as an ANSI file: each row placed by its cursor
    position, each color change as a whole SGR, characters in code page 437.
    (The terminal model keeps no blink; the door's screens use none.)"""
    out = bytearray()
    for y in range(screen.lines):
        out += b"\x1b[%d;1H" % (y + 1)
        last = None
        for x in range(screen.columns):
            cell = screen.buffer[y][x]
            fg, bright_fg = color_index(cell.fg, 7)
            bg, _ = color_index(cell.bg, 0)
            if cell.reverse:
                fg, bg = bg, fg
            attributes = (fg, cell.bold or bright_fg, bg)
            if attributes != last:
                codes = ["0", "1"] if attributes[1] else ["0"]
                codes += [str(30 + fg), str(40 + bg)]
                out += b"\x1b[" + ";".join(codes).encode() + b"m"
                last = attributes
            out += (cell.data or " ").encode("cp437", errors="replace")
    out += b"\x1b[0m"
    return bytes(out)


def install(binary, doordir):
    os.makedirs(doordir)
    shutil.copy2(binary, os.path.join(doordir, "derrikon"))
    shutil.copy2(os.path.join(os.path.dirname(binary), "DERRIKON.INS"),
                 os.path.join(doordir, "DERRIKON.INS"))


def play(binary, doordir, node, name, seed, on_prompt=None):
    harness.write_door_sys(os.path.join(node, "DOOR.SYS"), port="COM1:", minutes=60, name=name)
    door = Door(binary, [f"/S{node}", "/A"], installed=doordir, seed=seed, start_at=START_AT)
    try:
        door.start()
        play_game(door, lambda prompt: on_prompt(door, prompt) if on_prompt else None)
        if door.exit_code != 0:
            door.fail(f"the door ended with {door.exit_code}")
    finally:
        door.close()


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(f"usage: {sys.argv[0]} path/to/derrikon OUTPUT_DIR\n")
        return 2
    binary = os.path.abspath(sys.argv[1])
    output = os.path.abspath(sys.argv[2])
    scratch = tempfile.mkdtemp(prefix="derrikon-screens-")
    try:
        doordir = os.path.join(scratch, "door")
        node = os.path.join(scratch, "node1")
        os.makedirs(node)
        install(binary, doordir)
        for name, seed in EARLIER_CALLERS:
            play(binary, doordir, node, name, seed)

        taken = {}

        def take(door, prompt):
            for shot, at, shows in SHOTS:
                if shot not in taken and prompt == at and (shows is None or
                                                            door.caller.contains(shows)):
                    taken[shot] = screen_as_ansi(door.caller.screen)

        play(binary, doordir, node, *FEATURED, on_prompt=take)
        missing = [shot for shot, _, _ in SHOTS if shot not in taken]
        if missing:
            sys.stderr.write(f"screens never seen: {', '.join(missing)}\n")
            return 1
        os.makedirs(output, exist_ok=True)
        for shot, _, _ in SHOTS:
            ans = os.path.join(scratch, shot + ".ans")
            with open(ans, "wb") as f:
                f.write(taken[shot])
            png = os.path.join(output, shot + ".png")
            subprocess.run(["ansilove", "-q", "-o", png, ans], check=True)
            print(png)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": scratch,
               "LANG": "C.UTF-8"}
        hub = make_league(os.path.join(scratch, "league"), binary, "Hub City BBS",
                          "Oil Patch BBS", HUB_SCORES, MEMBER_SCORES, env,
                          faketime="2024-05-14 21:00:00")
        pages = {"web-hall-of-fame": os.path.join(doordir, "DERHOF.HTM"),
                 "web-league": os.path.join(hub.dir, "DERLEAG.HTM")}
        browser = Browser()
        try:
            for shot, width, mobile in WEB_SHOTS:
                browser.open(pages[shot], width, 600, mobile)
                png = os.path.join(output, shot + ".png")
                browser.screenshot(png, width, mobile)
                print(png)
        finally:
            browser.close()
    except harness.Failure as e:
        sys.stderr.write(f"the scripted game failed: {e}\n")
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
