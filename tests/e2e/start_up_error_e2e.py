#!/usr/bin/python3
"""A start-up error as the BBS sees it, however its five-second pause ends:
the pause runs out, or SIGHUP, SIGTERM or SIGINT comes during it. Each end
keeps the log entry, gives its exit code and says why in one line on
standard error, for a board that logs its doors' standard error.

A caller's line that cannot be opened is a start-up error too: a misspelled
BKICHARSET or BKICOM1 with a caller on a socket gives the entry that names
the setting, its value and what is wrong, the same line on standard error and
exit code 255, never the exit code 0 of a caller who played.
"""

import signal

import harness
from harness import Door, run

ENDS = [("the pause runs out", None, 255),
        ("SIGHUP", signal.SIGHUP, 255),
        ("SIGTERM", signal.SIGTERM, 128 + signal.SIGTERM),
        ("SIGINT", signal.SIGINT, 128 + signal.SIGINT)]


def unopenable_lines(binary):
    """Each misspelled setting, all at once, with a caller on a socket."""
    doors = []
    try:
        for variable, value, fault in [
                ("BKICHARSET", "uft8", "not auto, ask, cp437 or utf8"),
                ("BKICOM1", "fdd:5", "cannot open fdd:5: No such file or directory; use stdio, "
                 "fd:N, telnet:N, raw:N, tcp:HOST:PORT or a device path")]:
            # The caller's socket is there, handed over as BKICOM1=fd:N, or, where
            # BKICOM1 is misspelled, as a board that names the line would.
            if variable == "BKICOM1":
                door = Door(binary, ["/S", "/A"], channel="handle", prepare=lambda fd: None,
                            env={variable: value})
            else:
                door = Door(binary, ["/S", "/A"], channel="socket", env={variable: value})
            harness.write_door_sys(door.path("DOOR.SYS"), port="COM1:", minutes=60)
            door.start()
            doors.append((f"{variable}={value}", fault, door))
        for setting, fault, door in doors:
            code = door.wait_exit(timeout=15.0)
            door.check(code == 255, f"{setting}: exit code {code}, not 255")
            message = f"Error in {setting} ({fault}).  Check implementation."
            said = door.stderr()
            door.check(said == f"Derrikon: ERROR 5: {message}\n",
                       f"{setting}: standard error says {said!r}")
            with open(door.path("DERERR.LOG"), "rb") as f:
                entry = f.read().decode("ascii").split("\r\n")
            door.check(entry[2:4] == ["ERROR 5", message], f"{setting}: the log entry is {entry!r}")
            door.check(door.sysop.contains("Error saved in"), f"{setting}: no report on the screen")
    finally:
        for _, _, door in doors:
            door.close()


def scenario(binary):
    unopenable_lines(binary)
    doors = []
    try:
        # All at once: the pause of one is the others' real time too.
        for name, signo, code in ENDS:
            door = Door(binary, [])
            door.args = ["/S" + door.path("none")]
            door.start()
            doors.append((name, signo, code, door))
        for name, signo, code, door in doors:
            door.wait_until(lambda: door.sysop.contains("Error saved in"),
                            f"{name}: the report on the sysop's screen")
            if signo is not None:
                door.proc.send_signal(signo)
        for name, signo, code, door in doors:
            ended = door.wait_exit(timeout=15.0)
            door.check(ended == code, f"{name}: exit code {ended}, not {code}")
            missing = door.path("none") + "/"
            said = door.stderr()
            door.check(said == f"Derrikon: ERROR 9: {missing} is not a valid path.\n",
                       f"{name}: standard error says {said!r}")
            with open(door.path("DERERR.LOG"), "rb") as f:
                entry = f.read().decode("ascii").split("\r\n")
            door.check(entry[2:4] == ["ERROR 9", f"{missing} is not a valid path."],
                       f"{name}: the log entry is {entry!r}")
    finally:
        for _, _, _, door in doors:
            door.close()


if __name__ == "__main__":
    run(scenario)
