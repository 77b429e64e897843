#!/usr/bin/python3
"""A caller plays a whole game through a BBS's socket, end to end.

The door is started as a BBS starts it: a Door.Sys naming COM1, COM1 on a
socket pair (BKICOM1=fd:N), the sysop's screen on a pseudo-terminal. The
caller picks ANSI color, drills until the game ends, sees the hall of fame
and says goodbye. At every prompt the caller's screen and the sysop's agree
on rows 1 to 24, and row 25 of the sysop's screen carries the status line.
"""

import os

import harness
from caller import ANSWERS, give, next_prompt, prospects
from harness import CALLER_NAME, Door, run


def status_line(door):
    return door.sysop.row(25)


def scenario(binary):
    door = Door(binary, ["/S", "/A"])
    harness.write_door_sys(door.path("DOOR.SYS"), port="COM1:", minutes=60)
    try:
        door.start()
        seen = []
        wells = 0
        saw_hall_of_fame = False
        checked_f2 = False
        while True:
            prompt = next_prompt(door, "the door ended before the goodbye")
            seen.append(prompt)
            door.expect_screens_agree()
            if prompt != "menu" and not saw_hall_of_fame:
                # The status line comes with the first clear of the screen, after the
                # menu; the hall of fame may run down over row 25.
                status = status_line(door)
                # Page 1 names the caller; after the sysop's F2 the key help shows.
                expected = "[F2] toggle   [F7]" if checked_f2 else "[F2] toggle " + CALLER_NAME
                door.check(status.startswith(expected),
                           f"row 25 of the sysop's screen is not the status line: {status!r}")
            door.check(not door.caller.contains("[F2] toggle"),
                       "the status line reached the caller")
            if prompt == "menu":
                keys = "1"
            elif prompt == "move":
                if not checked_f2:
                    # The sysop's F2 shows the key help with the minutes left.
                    door.sysop_keys(harness.KEY_F2)
                    door.wait_until(lambda: status_line(door).startswith("[F2] toggle   [F7]"),
                                    "the status line's key help after F2")
                    door.check(status_line(door).rstrip().endswith(".0"),
                               "the key help lacks the minutes left")
                    checked_f2 = True
                sites = prospects(door.caller)
                door.check(sites, "no prospect left on the caller's map")
                row, col = sites[0]
                keys = row + col.lower()
                wells += 1
                door.check(wells <= 40, "the game never ended")
            elif prompt == "goodbye":
                keys = " "
            elif prompt == "hall_of_fame":
                keys = " "
                saw_hall_of_fame = True
            else:
                keys = ANSWERS[prompt]
            give(door, prompt, keys)
            if prompt == "goodbye":
                break

        code = door.wait_exit()
        print(f"{wells} moves, {seen.count('drill')} wells drilled")
        door.check(code == 0, f"exit code {code}")
        door.check(b"Please wait.  Returning to" in door.caller.raw,
                   "the caller was not told that the door returns to the BBS")
        door.check(saw_hall_of_fame, "the hall of fame was never offered")
        door.check(b"Hall Of Fame" in door.caller.raw, "the hall of fame was never shown")
        door.check("drill" in seen, "no well was drilled")
        door.check(door.tty_settings_restored(), "the sysop's terminal settings were not restored")
        door.check(os.path.exists(door.path("DERRBBS.DAT")) or
                   b"Your final amount was" in door.caller.raw,
                   "the game ended without a final amount")
    finally:
        door.close()


if __name__ == "__main__":
    run(scenario)
