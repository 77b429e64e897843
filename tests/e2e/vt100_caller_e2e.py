#!/usr/bin/python3
"""A caller on a VT100-style terminal plays a whole game, end to end.

xterm, PuTTY and the terminals of today's telnet and SSH clients do not home
the cursor when the display is erased, as the ANSI-BBS terminals did. The
caller's screen here is pyte as it is; the door is started as in the game
run (Door.Sys on COM1, the caller on a socket). The caller picks ANSI color,
drills a few wells, quits, sees the hall of fame and says goodbye; at every
prompt the caller's rows 1 to 24 are the sysop's, in text and color. A second
game in ANSI monochrome does the same (the save and restore of the cursor
bring back the saved colors on these terminals).
"""

import harness
from caller import PROMPTS, answer, give, next_prompt
from harness import Door, run

# The screens of a game, by a text each shows; every one must be met at a prompt.
SCREENS = {
    "display-mode menu": PROMPTS["menu_heading"],
    "title": PROMPTS["title"],
    "map": "DERRIKON MAP",
    "geological report": "[Geological Report]",
    "drilling": "[Drilling in Progress]",
    "balance sheet": "[Balance Sheet for Well #",
    "quit": PROMPTS["quit"],
    "hall of fame": "Hall Of Fame",
    "goodbye": PROMPTS["goodbye"],
}


def play(binary, mode_key):
    door = Door(binary, ["/S", "/A"], caller_terminal="vt100")
    harness.write_door_sys(door.path("DOOR.SYS"), port="COM1:", minutes=60)
    try:
        door.start()
        met = set()
        moves = 0
        while True:
            prompt = next_prompt(door, "the door ended before the goodbye")
            door.expect_screens_agree()
            met.update(name for name, text in SCREENS.items() if door.caller.contains(text))
            if prompt == "move":
                moves += 1
                door.check(moves <= 40, "the game never ended")
                # Three wells, then the caller quits.
                keys = "q" if moves > 3 else answer(door, prompt)
            elif prompt == "menu":
                keys = mode_key
            else:
                keys = answer(door, prompt)
            give(door, prompt, keys)
            if prompt == "goodbye":
                break

        code = door.wait_exit()
        door.check(code == 0, f"exit code {code}")
        missing = [name for name in SCREENS if name not in met]
        door.check(not missing, f"screens never met at a prompt: {missing}")
        raw = bytes(door.caller.raw)
        door.check(raw.count(b"\x1b[2J") == raw.count(b"\x1b[2J\x1b[H"),
                   "an erase of the caller's display without the cursor home behind it")
    finally:
        door.close()


def scenario(binary):
    play(binary, "1")  # ANSI color
    play(binary, "2")  # ANSI monochrome


if __name__ == "__main__":
    run(scenario)
