#!/usr/bin/python3
"""The sysop's trace of a real run.

With DERRIKON_TRACE naming a file, the door appends a line for each thing
that happens: the caller's line opened, the bytes each way, the keys of both
sides, the sysop's F2 and F9, and the end with its reason and exit code.
Nothing of the trace shows on the sysop's screen or reaches the caller.
"""

import os
import re
import stat

import harness
from caller import to_move_prompt
from harness import Door, run

LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d\d +\d+\.\d{3}s \[(\d+)\] (\w+) +(.*)$")

# Texts only the trace holds; none may reach either screen.
TRACE_ONLY = [b"key caller", b"key sysop", b"line opened", b"exit code", b"\\x1b", b"\\r\\n"]


def scenario(binary):
    door = Door(binary, ["/P"])
    trace = door.path("node1.trace")
    door.extra_env["DERRIKON_TRACE"] = trace
    harness.write_pcboard_sys(door.path("PCBoard.Sys"), port=b"1", minutes=45)
    try:
        door.start()
        to_move_prompt(door)
        door.sysop_keys(harness.KEY_F2)
        door.drain(quiet=0.15)
        door.sysop_keys(harness.KEY_F9)
        code = door.wait_exit(timeout=5.0)
        door.check(code == 0, f"exit code {code}")

        door.check(os.path.exists(trace), "no trace was written")
        door.check(stat.S_IMODE(os.stat(trace).st_mode) == 0o600,
                   "the trace is readable by others than its owner")
        with open(trace, "rb") as f:
            text = f.read().decode("ascii")
        events = []
        for line in text.splitlines():
            m = LINE.match(line)
            door.check(m is not None, f"a trace line out of layout: {line!r}")
            door.check(int(m.group(1)) == door.proc.pid, f"another process's line: {line!r}")
            events.append((m.group(2), m.group(3)))
        kinds = {kind for kind, _ in events}
        for kind in ("start", "trace", "line", "tx", "rx", "key", "sysop", "end", "exit"):
            door.check(kind in kinds, f"no {kind} line in the trace:\n{text}")
        for event in [("line", "COM1: FOSSIL driver, Linux descriptor "),
                      ("key", "caller 1"), ("key", "caller Space"),
                      ("key", "sysop F2"), ("sysop", "F2: status page 0"),
                      ("key", "sysop F9"), ("sysop", "F9: hang up"),
                      ("end", "the sysop hung up (F9)")]:
            door.check(any(k == event[0] and d.startswith(event[1]) for k, d in events),
                       f"no {event} in the trace:\n{text}")
        door.check(events[0] == ("start", f"{door.path('derrikon')} /P"),
                   f"the trace does not open with the command line: {events[0]}")
        door.check(events[-1] == ("exit", "code 0: the sysop hung up (F9)"),
                   f"the trace does not end with the exit: {events[-1]}")
        # The caller's "1" arrived as a read of its own, escaped as it stands.
        door.check(("rx", "1") in events, f"the caller's \"1\" is not in the trace:\n{text}")
        door.check(any(k == "tx" and "\\x1b[" in d for k, d in events),
                   "the ANSI sequences sent are not escaped in the trace")

        for leak in TRACE_ONLY:
            door.check(leak not in bytes(door.sysop.raw), f"the sysop's screen got {leak!r}")
            door.check(leak not in bytes(door.caller.raw), f"the caller got {leak!r}")
        door.check(door.stderr() == "", f"standard error: {door.stderr()!r}")
    finally:
        door.close()


if __name__ == "__main__":
    run(scenario)
