#!/usr/bin/python3
"""The door started with /T, as boards that hand their socket over start it.

DOOR32.SYS names the caller's socket by its descriptor and BKICOM1 is unset:
the caller is served on that socket, the sysop's status line shows the alias
with the user record and real name, and a caller who hangs up ends the door.
A descriptor that is not open in the door (a board that runs its doors on a
pseudo-terminal) leaves the caller on standard I/O, and standard error says so.
"""

import harness
from caller import PROMPTS
from harness import CALLER_NAME, Door, run


def on_the_handle(binary):
    door = Door(binary, [], channel="handle")
    door.args = ["/T" + door.dir, "/A"]
    door.prepare = lambda fd: harness.write_door32_sys(door.path("door32.sys"), comm_type=2,
                                                       handle=fd, alias="Oilcan")
    try:
        door.start()
        door.wait_until(lambda: door.caller.contains(PROMPTS["menu_choice"]),
                        "the display-mode menu on the handed-over socket")
        door.send("1")
        door.wait_until(lambda: PROMPTS["title"] in door.caller.before_cursor(), "the title")
        expected = "[F2] toggle Oilcan, #12 " + CALLER_NAME
        door.wait_until(lambda: door.sysop.row(25).startswith(expected),
                        "the alias, record and real name on the status line")
        door.drop_caller()
        code = door.wait_exit()
        door.check(code == 0, f"exit code {code} after the caller hung up")
        door.check(door.stderr() == "", f"standard error: {door.stderr()!r}")
    finally:
        door.close()


def handle_not_open(binary):
    door = Door(binary, [], channel="stdio")
    door.args = ["/T" + door.dir]
    harness.write_door32_sys(door.path("DOOR32.SYS"), comm_type=2, handle=99)
    try:
        door.start()
        door.wait_until(lambda: door.caller.contains(PROMPTS["menu_choice"]),
                        "the display-mode menu on standard output")
        door.send("q")
        code = door.wait_exit()
        door.check(code == 0, f"exit code {code} after Q in the menu")
        door.check(door.stderr() == "COM1: descriptor 99 from the drop file is not open; "
                   "the caller's line is standard input and output\n",
                   f"standard error: {door.stderr()!r}")
    finally:
        door.close()


def scenario(binary):
    on_the_handle(binary)
    handle_not_open(binary)


if __name__ == "__main__":
    run(scenario)
