#!/usr/bin/python3
"""The door started as Linux boards start standard-I/O doors.

Standard input and output are a pseudo-terminal in cooked mode with echo on
(the controlling terminal too), BKICOM1 is unset. The caller's keys are not
echoed by the terminal, the door's CR LF reaches the caller as CR LF, the
sysop's screen is not drawn onto the caller's, and the terminal's settings
are put back however the door ends.
"""

import signal

import harness
from caller import PROMPTS, to_move_prompt
from harness import Door, run


def start(binary):
    door = Door(binary, ["/S"], channel="stdio")
    harness.write_door_sys(door.path("DOOR.SYS"), port="COM1:", minutes=60)
    door.start()
    door.wait_until(lambda: door.caller.contains(PROMPTS["menu_choice"]), "the display-mode menu")
    door.drain(quiet=0.15)
    raw = bytes(door.caller.raw)
    door.check(b"\r\n" in raw and b"\r\r\n" not in raw,
               "the door's line ends were translated on the way to the caller")
    door.check(b"\x1b[?1049h" not in raw,
               "the sysop's screen was drawn onto the caller's terminal")
    door.check(door.caller.row(2).startswith("Before we get started, please pick a display mode:"),
               "the caller's screen does not start with the menu")
    # A key the menu ignores: nothing may come back, no echo from the terminal.
    before = len(door.caller.raw)
    door.send("z")
    door.drain(quiet=0.3)
    door.check(len(door.caller.raw) == before,
               f"the key came back: {bytes(door.caller.raw[before:])!r}")
    return door


def ending(binary, name, act, expected_code):
    door = start(binary)
    try:
        act(door)
        code = door.wait_exit()
        door.check(code == expected_code, f"{name}: exit code {code}, not {expected_code}")
        door.check(door.tty_settings_restored(), f"{name}: the terminal settings were not restored")
    finally:
        door.close()


def scenario(binary):
    # Into the game: the move key is echoed once, by the door.
    door = start(binary)
    try:
        to_move_prompt(door)
        door.send("5")
        door.wait_until(lambda: door.caller.before_cursor().endswith(PROMPTS["move"] + " 5"),
                        "the echo of the move key")
        door.drain(quiet=0.3)
        door.check(door.caller.before_cursor().endswith(PROMPTS["move"] + " 5"),
                   "the move key was echoed twice")
        door.proc.send_signal(signal.SIGTERM)
        code = door.wait_exit()
        door.check(code == 128 + signal.SIGTERM, f"SIGTERM: exit code {code}")
        door.check(door.tty_settings_restored(), "the terminal settings were not restored")
    finally:
        door.close()

    ending(binary, "Q at the menu", lambda d: d.send("Q"), 0)
    ending(binary, "SIGHUP", lambda d: d.proc.send_signal(signal.SIGHUP), 0)
    ending(binary, "SIGINT", lambda d: d.proc.send_signal(signal.SIGINT), 128 + signal.SIGINT)
    ending(binary, "SIGTERM", lambda d: d.proc.send_signal(signal.SIGTERM),
           128 + signal.SIGTERM)


if __name__ == "__main__":
    run(scenario)
