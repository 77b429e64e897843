#!/usr/bin/python3
"""A caller who types nothing hears one bell after a minute and is dropped
after three.

The door runs under faketime with a clock twenty times as fast, so the three
minutes pass in nine seconds without any switch in the program for tests.
"""

import time

import harness
from caller import PROMPTS
from harness import Door, run

SPEED = 20


def scenario(binary):
    door = Door(binary, ["/S"], faketime=SPEED)
    harness.write_door_sys(door.path("DOOR.SYS"), port="COM1:", minutes=60)
    try:
        door.start()
        door.wait_until(lambda: door.caller.contains(PROMPTS["menu_choice"]), "the display-mode menu",
                        timeout=20)
        waiting_since = time.monotonic()
        mark = len(door.caller.raw)
        bells = []
        while door.exit_code is None:
            door.check(time.monotonic() - waiting_since < 30, "the silent caller was never dropped")
            seen = door.caller.raw[mark:].count(b"\a")
            while len(bells) < seen:
                bells.append(time.monotonic() - waiting_since)
            door.pump(0.02)
        door.drain(quiet=0.1)
        ended = (door.exit_time - waiting_since) * SPEED
        bells = [b * SPEED for b in bells]  # in the door's seconds
        tail = bytes(door.caller.raw[mark:])
        door.check(tail.count(b"\a") == 2,
                   f"expected the warning bell and the time-out's bell, got {tail!r}")
        door.check(45 <= bells[0] <= 90, f"the warning bell came after {bells[0]:.0f} s")
        door.check(165 <= ended <= 215, f"the door ended after {ended:.0f} s")
        door.check(tail.endswith(b"\a\r\n"), f"the time-out did not end with a bell: {tail!r}")
        door.check(door.exit_code == 0, f"exit code {door.exit_code}")
        door.check(door.sysop.contains("No input for 2 minutes."),
                   "the sysop's screen does not say \"No input for 2 minutes.\"")
        door.check(door.tty_settings_restored(), "the sysop's terminal settings were not restored")
    finally:
        door.close()


if __name__ == "__main__":
    run(scenario)
