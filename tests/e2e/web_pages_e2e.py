#!/usr/bin/python3
"""The hall of fame's and the league's web pages, as a browser shows them.

A hall of fame with hostile and code page 437 names is in the door directory
when a caller plays a game that places a score, on a board named by a host
name wider than a phone's screen and with BKIWEB naming a web folder: the door writes DERHOF.HTM there (0644) beside nothing else. A league
of two boards on this machine (the mailer played by moving the files) writes
DERLEAG.HTM beside the hub's DERLEAG.TXT. Each page is parsed by html5lib in
strict mode and opened in Debian's headless Chromium: its text holds every
place, name and amount in order, the hostile names show as text, no script
is in the document, the page asks for nothing but itself, and at 360 pixels
wide (a phone) and 1280 nothing scrolls sideways. Last, the door runs as
another user with BKIWEB a folder that user cannot write to: one line in the
error log, and the game and the bulletin go on.
"""

import os
import shutil
import stat
import tempfile

import html5lib

import harness
from caller import play_game
from harness import Door, Failure, run
from web_pages import Browser, PageFailure, make_league, score_table

START_AT = "2024-05-14 20:00:00"
MAY = (5, 2, 2024)
HOSTILE = b"<script>alert(1)</script>"
# (name as the table holds it, in code page 437; as the page must show it)
NAMES = [
    (HOSTILE, "<script>alert(1)</script>"),
    (b"&amp;", "&amp;"),
    (b"M\x81ller & S\x94hne", "Müller & Söhne"),
    (b"Tex \"Red\" O'Neil", "Tex \"Red\" O'Neil"),
    (b"Bell\x07Ringer", "Bell?Ringer"),
    # The longest name a slot holds, with no place to break it.
    (b"W" * 40, "W" * 40),
]
# A board named by its host name: one word wider than a phone's screen.
LONG_BBS_NAME = "telnet.kettlecreekbulletinboard.example.org"


def check(condition, message):
    if not condition:
        raise Failure(message)


def expect_in_order(text, pieces, what):
    at = 0
    for piece in pieces:
        found = text.find(piece, at)
        check(found >= 0, f"{what}: {piece!r} not found after offset {at} in:\n{text}")
        at = found + len(piece)


def check_page(browser, path, rows, what):
    """rows: the (place, name, amount) lines each table shows, in order."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        html5lib.HTMLParser(strict=True).parse(data)
    except Exception as e:  # html5lib's ParseError names the first fault
        raise Failure(f"{what}: the HTML5 parser reports {e!r}")
    mode = stat.S_IMODE(os.stat(path).st_mode)
    check(mode == 0o644, f"{what}: mode {oct(mode)}")
    for width, height, mobile in ((360, 740, True), (1280, 800, False)):
        requested = browser.open(path, width, height, mobile)
        check(requested == ["file://" + os.path.abspath(path)],
              f"{what}: the page asked for {requested}")
        overflow = browser.sideways_overflow()
        check(overflow <= 0, f"{what}: {overflow} pixels past a {width}-pixel window")
        text = browser.text()
        expect_in_order(text, ["\t".join(r) for r in rows], f"{what} at {width} pixels")
        check(browser.script("return document.scripts.length") == 0, f"{what}: a script ran in")
        structure = browser.script(
            "return [...document.querySelectorAll('table')].map(t => [!!t.caption,"
            " t.querySelectorAll('thead th[scope=col]').length, t.rows[1].cells.length])")
        check(structure and all(c and heads == cells for c, heads, cells in structure),
              f"{what}: tables without caption or column heads: {structure}")
    return text


def hall_of_fame(binary, scratch, browser):
    doordir = os.path.join(scratch, "door")
    web = os.path.join(scratch, "www")
    node = os.path.join(scratch, "node1")
    for d in (doordir, web, node):
        os.makedirs(d)
    shutil.copy2(binary, os.path.join(doordir, "derrikon"))
    shutil.copy2(os.path.join(os.path.dirname(binary), "DERRIKON.INS"), doordir)
    this_month = [(name, 90 - 10 * i, MAY) for i, (name, _) in enumerate(NAMES)]
    with open(os.path.join(doordir, "DERRBBS.DAT"), "wb") as f:
        f.write(score_table(this_month, last_month=[(b"Ruth", 40, (4, 9, 2024))],
                            best=(b"Vern & <Co>", 99999, (3, 1, 2023))))
    harness.write_door_sys(os.path.join(node, "DOOR.SYS"), port="COM1:", minutes=60)
    door = Door(binary, [f"/S{node}"], installed=doordir, seed="1993", start_at=START_AT,
                env={"BKIWEB": web, "BKIBBS": LONG_BBS_NAME})
    try:
        door.start()
        play_game(door)
        check(door.exit_code == 0, f"the door ended with {door.exit_code}")
    finally:
        door.close()
    check(os.listdir(web) == ["DERHOF.HTM"], f"the web folder holds {os.listdir(web)}")
    check(not os.path.exists(os.path.join(doordir, "DERHOF.HTM")), "a page beside the bulletin")
    bulletin = open(os.path.join(doordir, "DERHOF.TXT"), "rb").read().decode("cp437")
    score = [line.split() for line in bulletin.splitlines() if harness.CALLER_NAME in line]
    check(score, f"the caller's score is not in the bulletin:\n{bulletin}")
    amount = int(score[0][-2])
    # The new score goes below every equal one.
    listed = [(shown, 90 - 10 * i) for i, (_, shown) in enumerate(NAMES)]
    place = sum(1 for _, a in listed if a >= amount)
    listed.insert(place, (harness.CALLER_NAME, amount))
    best = (harness.CALLER_NAME, amount) if place == 0 and amount > 99999 else ("Vern & <Co>",
                                                                                99999)
    rows = [("1", best[0], str(best[1])), ("1", "Ruth", "40")]
    rows += [(str(i + 1), n, str(a)) for i, (n, a) in enumerate(listed)]
    text = check_page(browser, os.path.join(web, "DERHOF.HTM"), rows, "DERHOF.HTM")
    for piece in ("Derrikon Hall Of Fame", LONG_BBS_NAME, "Updated 5/14/2024",
                  "This Month's Top Drillers, May 2024"):
        check(piece in text, f"DERHOF.HTM: {piece!r} not in:\n{text}")


def league(binary, scratch, browser):
    date = MAY
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": scratch, "LANG": "C.UTF-8"}
    for keep in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if keep in os.environ:
            env[keep] = os.environ[keep]
    hub = make_league(os.path.join(scratch, "league"), binary, "Hub <b>Bold</b> & Co",
                      "Oil Patch BBS", [(b"Hank", 420, date), (HOSTILE, 150, date)],
                      [(b"Anne", 500, date), (b"Z\x81rich", 300, date), (b"W" * 40, 1, date)],
                      env,
                      faketime=START_AT)
    rows = [("1", "Anne", "Oil Patch BBS", "500"),
            ("2", "Hank", "Hub <b>Bold</b> & Co", "420"),
            ("3", "Zürich", "Oil Patch BBS", "300"),
            ("4", "<script>alert(1)</script>", "Hub <b>Bold</b> & Co", "150"),
            ("5", "W" * 40, "Oil Patch BBS", "1"),
            ("1", "Anne", "Oil Patch BBS", "500")]
    text = check_page(browser, os.path.join(hub.dir, "DERLEAG.HTM"), rows, "DERLEAG.HTM")
    for piece in ("Derrikon League OilCup", "Updated 5/14/2024",
                  "This Month's Top Twenty, May 2024"):
        check(piece in text, f"DERLEAG.HTM: {piece!r} not in:\n{text}")


def unwritable_folder(binary, scratch):
    """The door as the board's own user, BKIWEB a folder that user cannot
    write to: one line in the error log, and the game and the bulletin go on."""
    web = os.path.join(scratch, "root-only")
    os.makedirs(web)
    door = Door(binary, [], env={"BKIWEB": web}, user="nobody")
    try:
        door.args = [f"/S{door.dir}"]
        harness.write_door_sys(door.path("DOOR.SYS"), port="COM1:", minutes=60)
        door.start()
        play_game(door)
        check(door.exit_code == 0, f"the door ended with {door.exit_code}")
        with open(door.path("DERHOF.TXT"), "rb") as f:
            check(harness.CALLER_NAME.encode() in f.read(), "the bulletin lacks the caller")
        with open(door.path("DERERR.LOG"), "rb") as f:
            log = f.read().decode()
        page = os.path.join(web, "DERHOF.HTM")
        check(log.count("\r\n") == 1 and log.startswith(f"Derrikon: the web page {page} was "
                                                       "not written at ")
              and log.endswith(": Permission denied\r\n"), f"the error log holds {log!r}")
        check(os.listdir(web) == [], f"the folder holds {os.listdir(web)}")
    finally:
        door.close()


def test(binary):
    binary = os.path.abspath(binary)
    scratch = tempfile.mkdtemp(prefix="derrikon-web-")
    browser = None
    try:
        browser = Browser()
        hall_of_fame(binary, scratch, browser)
        league(binary, scratch, browser)
        unwritable_folder(binary, scratch)
    except PageFailure as e:
        raise Failure(str(e))
    finally:
        if browser is not None:
            browser.close()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    run(test)
