#!/usr/bin/python3
"""A start-up error as the BBS sees it, however its five-second pause ends:
the pause runs out, or SIGHUP, SIGTERM or SIGINT comes during it. Each end
keeps the log entry, gives its exit code and says why in one line on
standard error, for a board that logs its doors' standard error.
"""

import signal

from harness import Door, run

ENDS = [("the pause runs out", None, 255),
        ("SIGHUP", signal.SIGHUP, 255),
        ("SIGTERM", signal.SIGTERM, 128 + signal.SIGTERM),
        ("SIGINT", signal.SIGINT, 128 + signal.SIGINT)]


def scenario(binary):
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
