#!/usr/bin/python3
"""The caller's connection drops in the middle of a game, or the sysop hangs up.

The door, started with /P on a PCBoard.Sys naming COM1, ends within a second
with exit code 0 and "Carrier Dropped." on the sysop's screen; the sysop's
terminal is put back as it was, and PCBoard.Sys is blanked after byte 8 so
that the BBS knows the caller is gone.
"""

import harness
from caller import to_move_prompt
from harness import Door, run


def into_the_game(door):
    door.start()
    to_move_prompt(door)
    door.check(door.sysop.row(25).startswith("[F2] toggle " + harness.CALLER_NAME),
               "no status line on the sysop's screen")


def blanked(door, original):
    with open(door.path("PCBoard.Sys"), "rb") as f:
        after = f.read()
    door.check(after == original[:9] + b" " * (len(original) - 9),
               f"PCBoard.Sys is not blanked after byte 8: {after!r}")


def sysop_hangs_up(binary):
    """The sysop's F9: line noise and a bell to the caller, then the line is
    dropped and the door ends."""
    door = Door(binary, ["/P"])
    original = harness.write_pcboard_sys(door.path("PCBoard.Sys"), port=b"1", minutes=45)
    try:
        into_the_game(door)
        mark = len(door.caller.raw)
        door.sysop_keys(harness.KEY_F9)
        code = door.wait_exit(timeout=5.0)
        door.wait_until(lambda: door.caller_gone, "the caller's line to be dropped", timeout=3.0)
        noise = bytes(door.caller.raw[mark:])
        door.check(code == 0, f"F9: exit code {code}")
        door.check(noise.endswith(b"\a") and 9 <= len(noise) <= 23,
                   f"F9 did not send line noise and a bell: {noise!r}")
        door.check(all(33 <= b <= 254 for b in noise[:-1]), f"F9's noise: {noise!r}")
        door.check(door.tty_settings_restored(), "F9: the sysop's terminal was not restored")
        blanked(door, original)
    finally:
        door.close()


def scenario(binary):
    sysop_hangs_up(binary)
    door = Door(binary, ["/P"])
    original = harness.write_pcboard_sys(door.path("PCBoard.Sys"), port=b"1", minutes=45)
    try:
        into_the_game(door)
        with open(door.path("PCBoard.Sys"), "rb") as f:
            door.check(f.read() == original, "PCBoard.Sys changed while the caller was on line")

        door.expect_hang_up_ends_door()
        door.check(door.tty_settings_restored(), "the sysop's terminal settings were not restored")
        blanked(door, original)
    finally:
        door.close()


if __name__ == "__main__":
    run(scenario)
