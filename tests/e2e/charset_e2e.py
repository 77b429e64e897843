#!/usr/bin/python3
"""Callers whose terminals take UTF-8, and callers whose terminals do not.

A caller with Debian's telnet client in a UTF-8 terminal (the terminal is
pyte, fed UTF-8, answering the door's question about its cursor as xterm
does), through a small board that hands its socket over as DOOR32.SYS type 2:
the door learns that the terminal takes UTF-8, and the display-mode menu, the
map, the rig of a strike and the balance sheet show the same characters as
the sysop's rows 1 to 24, with no replacement character and nothing left of
the question.

A caller on an ANSI-BBS terminal that shows code page 437 and answers the
question gets, after the question and what overwrites it, byte for byte the
stream a caller gets on a line where nothing is asked; so does a terminal that
never answers, once the bound has passed. Keys typed while the door waits for
the answers reach the menu as typed.
"""

import time

import harness
from caller import answer, give, next_prompt
from harness import Door, Screen, run
from telnet_e2e import TelnetCaller

QUESTION = b"\r\x1b[6n\xef\xbb\xbf\x1b[6n"
ERASED_CP437 = b"\r   \r"  # the three glyphs a code page 437 terminal drew
ERASED_UNANSWERED = b"\r" + b" " * 24 + b"\r"
# The rig's top row with the pipe through it: full blocks, lower halves, the double line.
RIG_TOP = "\u2588\u2584\u2584\u2584\u2584\u2551\u2584\u2584\u2584\u2584\u2588"


def nothing_of_the_question(door):
    for row in door.caller.rows():
        door.check("\ufffd" not in row, f"a replacement character on the caller's screen: {row!r}")
        door.check("\ufeff" not in row and "[6n" not in row,
                   f"something of the question on the caller's screen: {row!r}")


def play(door, wells, on_prompt):
    """Plays from the menu: ANSI color, a well at the first prospect for each
    of `wells` moves, then quits; returns at the question whether to play again."""
    drilled = 0
    while True:
        prompt = next_prompt(door)
        on_prompt(prompt)
        if prompt == "play_again":
            return
        if prompt == "move" and drilled >= wells:
            keys = "q"
        else:
            keys = answer(door, prompt)
            drilled += prompt == "move"
        give(door, prompt, keys)


def utf8_caller(binary):
    caller = TelnetCaller(lang="C.UTF-8")
    door = None
    try:
        caller.negotiate()
        door = Door(binary, [], channel="handle", line=(caller.board, caller.master),
                    env={"DERRIKON_TRACE": "trace.txt"})
        door.caller = Screen(80, 24, "utf-8")  # as xterm: UTF-8, and it answers
        door.args = ["/T" + door.dir, "/A"]
        door.prepare = lambda fd: harness.write_door32_sys(door.path("door32.sys"), comm_type=2,
                                                           handle=fd, alias="Oilcan")
        door.caller.feed(bytes(caller.screen_before))
        door.start()

        met = set()

        def on_prompt(prompt):
            nothing_of_the_question(door)
            if prompt == "menu":
                # The menu is drawn below what the client printed: its lines,
                # not its rows, are the sysop's.
                lines = [row for row in door.sysop.rows()[:24] if row.strip()]
                missing = [row for row in lines if row not in door.caller.rows()]
                door.check(not missing, f"menu lines missing on the caller's screen: {missing}")
                met.add("menu")
                return
            door.expect_screens_agree()
            if door.caller.contains("DERRIKON MAP"):
                met.add("map")
            if door.caller.row(7)[62:73] == RIG_TOP:
                met.add("rig")
            if prompt == "process":
                met.add("strike")
            if door.caller.contains("[Balance Sheet for Well #"):
                met.add("balance sheet")

        # The seed's first well strikes.
        play(door, wells=1, on_prompt=on_prompt)
        missing = {"menu", "map", "rig", "strike", "balance sheet"} - met
        door.check(not missing, f"screens never seen: {sorted(missing)}")
        try:
            bytes(door.caller.raw).decode("utf-8")
        except UnicodeDecodeError as e:
            door.fail(f"the caller's stream is not UTF-8: {e}")
        door.expect_hang_up_ends_door()
        door.check(door.stderr() == "", f"standard error: {door.stderr()!r}")

        with open(door.path("trace.txt"), "rb") as f:
            trace = f.read().decode("ascii", "replace")
        door.check("charset: answers " in trace and ": UTF-8" in trace,
                   "the trace does not say the terminal takes UTF-8")
    finally:
        if door is not None:
            door.close()
        caller.close()


def stream(binary, channel, answers=True, typed_ahead=False):
    """The caller's bytes over one short game (ANSI color, one well, quit),
    and the seconds from the door's start to the menu."""
    door = Door(binary, ["/S", "/A"], channel=channel, caller_answers=answers)
    harness.write_door_sys(door.path("DOOR.SYS"), port="COM1:", minutes=60)
    try:
        door.start()
        if typed_ahead:
            door.wait_until(lambda: door.caller.raw.count(b"\x1b[6n") == 2, "the question")
            door.caller.take_answers()
            door.send("1")  # the menu's key, before the answers
            door.send(b"\x1b[3;1R\x1b[3;4R")
            door.wait_until(lambda: door.caller.contains("for instructions"),
                            "the title, after the key typed during the question")
            return bytes(door.caller.raw), None
        door.wait_until(lambda: door.caller.contains('"1" ANSI Color'), "the menu")
        to_menu = time.monotonic() - door.started
        play(door, wells=1, on_prompt=lambda prompt: None)
        give(door, "again", "N")
        door.wait_until(lambda: "return to" in door.caller.before_cursor(), "the goodbye")
        door.send(" ")
        door.check(door.wait_exit() == 0, "exit code")
        return bytes(door.caller.raw), to_menu
    finally:
        door.close()


def cp437_callers(binary):
    today, _ = stream(binary, "socket")  # a Unix socket: nothing is asked
    asked, _ = stream(binary, "connect")  # TCP: asked, and answered as code page 437
    if asked != QUESTION + ERASED_CP437 + today:
        raise harness.Failure("a code page 437 caller's stream differs after the question:\n"
                              f"{asked[:200]!r}\n{today[:200]!r}")
    silent, to_menu = stream(binary, "connect", answers=False)
    if silent != QUESTION + ERASED_UNANSWERED + today:
        raise harness.Failure("a silent terminal's stream differs after the question:\n"
                              f"{silent[:200]!r}\n{today[:200]!r}")
    if not 0.9 < to_menu < 5.0:
        raise harness.Failure(f"the menu came {to_menu:.2f} s after the start of a silent caller")
    # (Should the answers come after the bound on a loaded machine, the
    # question is overwritten as unanswered and the key still reaches the menu.)
    typed, _ = stream(binary, "connect", answers=False, typed_ahead=True)
    if not (typed.startswith(QUESTION + ERASED_CP437) or
            typed.startswith(QUESTION + ERASED_UNANSWERED)) or \
            b"Please enjoy the game." not in typed:
        raise harness.Failure(f"the key typed during the question was lost: {typed[:300]!r}")


def scenario(binary):
    utf8_caller(binary)
    cp437_callers(binary)


if __name__ == "__main__":
    run(scenario)
