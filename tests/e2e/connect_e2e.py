#!/usr/bin/python3
"""A board that wants the door to connect back: BKICOM1=tcp:HOST:PORT.

The test listens on the loopback as such a board does, the door connects at
start-up, and the connection is the caller's line, used as it is: the caller
picks ANSI color and drills a well, the screens agree, and the caller hanging
up ends the door within a second with exit code 0. A board that is not
listening is a line that cannot be opened: a start-up error that names the
setting and the reason, in the error log and on standard error, and exit
code 255.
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
        code = door.wait_exit(timeout=15.0)
        door.check(code == 255, f"exit code {code} without a line")
        message = (f"Error in BKICOM1=tcp:127.0.0.1:{port} (cannot connect to 127.0.0.1 port "
                   f"{port}: Connection refused).  Check implementation.")
        door.check(door.stderr() == f"Derrikon: ERROR 5: {message}\n",
                   f"standard error: {door.stderr()!r}")
        with open(door.path("DERERR.LOG"), "rb") as f:
            entry = f.read().decode("ascii").split("\r\n")
        door.check(entry[2:4] == ["ERROR 5", message], f"the log entry is {entry!r}")
    finally:
        door.close()


def scenario(binary):
    short_game(binary)
    nobody_listening(binary)


if __name__ == "__main__":
    run(scenario)
