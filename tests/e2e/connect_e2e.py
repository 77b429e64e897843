#!/usr/bin/python3
"""A board that wants the door to connect back: BKICOM1=tcp:HOST:PORT.

The test listens on the loopback as such a board does, the door connects at
start-up, and the connection is the caller's line, used as it is: the caller
picks ANSI color and drills a well, the screens agree, and the caller hanging
up ends the door within a second with exit code 0. A board that is not
listening is a line that cannot be opened: one line on standard error, no
carrier, and the door ends as it does without a caller.
"""

import socket

import harness
from caller import play_compared
from harness import Door, run


def short_game(binary):
    door = Door(binary, ["/S", "/A"], channel="connect")
    harness.write_door_sys(door.path("DOOR.SYS"), port="COM1:", minutes=60)
    try:
        door.start()
        play_compared(door, wells=1, stop_at="move")
        door.check(door.sysop.row(25).startswith("[F2] toggle " + harness.CALLER_NAME),
                   "no status line on the sysop's screen")

        door.expect_hang_up_ends_door()
        door.check(door.stderr() == "", f"standard error: {door.stderr()!r}")
    finally:
        door.close()


def nobody_listening(binary):
    closed = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    closed.bind(("127.0.0.1", 0))
    port = closed.getsockname()[1]
    closed.close()
    # A caller's socket pair is there, but BKICOM1 names the board's port.
    door = Door(binary, ["/S", "/A"], channel="handle", prepare=lambda fd: None,
                env={"BKICOM1": f"tcp:127.0.0.1:{port}"})
    harness.write_door_sys(door.path("DOOR.SYS"), port="COM1:", minutes=60)
    try:
        door.start()
        code = door.wait_exit(timeout=5.0)
        door.check(code == 0, f"exit code {code} without a line")
        door.check(door.stderr() == f"COM1: cannot open a connection to 127.0.0.1 port {port}: "
                   "Connection refused\n", f"standard error: {door.stderr()!r}")
        door.check(door.sysop.contains("Carrier Dropped."), "no \"Carrier Dropped.\"")
    finally:
        door.close()


def scenario(binary):
    short_game(binary)
    nobody_listening(binary)


if __name__ == "__main__":
    run(scenario)
