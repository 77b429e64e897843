#!/usr/bin/python3
"""The sysop's terminal as sysops have it: any size, resized while the door
runs, a bell that rings, the door's last words left on the main screen (also
after a local game in ANSI, which the door writes to the terminal itself); a
terminal that stops reading, a board started as a background job and local
play without a terminal, none of which may keep the door from ending.
"""

import fcntl
import os
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import termios
import time

import harness
from caller import PROMPTS, to_move_prompt
from harness import Door, Screen, run

LEAVE = b"\x1b[?1049l"


class SizedDoor(Door):
    """A door whose sysop's terminal has the size given from the start."""

    def __init__(self, binary, args, columns, rows, **kwargs):
        super().__init__(binary, args, **kwargs)
        self.size = (columns, rows)
        self.sysop = Screen(columns, rows, "utf-8")

    def _cooked_pty(self, rows):
        master, slave = Door._cooked_pty(rows)
        columns, rows = self.size
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        return master, slave

    def resize(self, columns, rows):
        """The sysop's window is resized: the kernel tells the door (SIGWINCH)."""
        self.sysop.screen.resize(lines=rows, columns=columns)
        fcntl.ioctl(self.sysop_master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))


def as_background_job(door):
    """Runs the door as `./board &` leaves it: the terminal's session leader
    stays in its foreground, the door is a job of its own behind it."""
    real = door.path("derrikon-real")
    os.rename(door.path("derrikon"), real)
    with open(door.path("derrikon"), "w") as f:
        f.write(f"""#!{sys.executable}
import os, sys
pid = os.fork()
if pid == 0:
    os.setpgid(0, 0)
    os.execv({real!r}, [{real!r}] + sys.argv[1:])
try:
    os.setpgid(pid, pid)
except OSError:
    pass
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status) % 256)
""")
    os.chmod(door.path("derrikon"), stat.S_IRWXU)


def into_the_game(door):
    door.start()
    to_move_prompt(door)


def status_line(door):
    return "[F2] toggle " + harness.CALLER_NAME


def shows(door, columns, rows):
    """The sysop's screen of that size shows the caller's rows from the top,
    cut at its width, and the status line on its last row."""
    if door.sysop.screen.columns != columns or door.sysop.screen.lines != rows:
        return False
    content = min(rows - 1, 24)
    for row in range(1, content + 1):
        if door.sysop.row(row)[:80].rstrip() != door.caller.row(row)[:columns].rstrip():
            return False
    status_row = rows if rows < 25 else 25
    if not door.sysop.row(status_row).startswith(status_line(door)[:columns]):
        return False
    # Nothing past the PC's screen: no column beyond 80, no row beyond 25.
    for row in range(1, rows + 1):
        if door.sysop.row(row)[80:].strip() or (row > 25 and door.sysop.row(row).strip()):
            return False
    return True


def any_size(binary):
    door = SizedDoor(binary, ["/P"], 80, 24)
    original = harness.write_pcboard_sys(door.path("PCBoard.Sys"), port=b"1", minutes=45)
    try:
        into_the_game(door)
        door.wait_until(lambda: shows(door, 80, 24),
                        "80 x 24: rows 1 to 23 and the status line on row 24")
        for columns, rows in ((100, 30), (60, 20), (80, 25), (80, 24)):
            door.resize(columns, rows)
            door.wait_until(lambda: shows(door, columns, rows),
                            f"{columns} x {rows} after the resize", timeout=3.0)

        # An invalid key at the move prompt rings the caller's terminal and the sysop's.
        mark = len(door.sysop.raw)
        door.send("z")
        door.wait_until(lambda: b"\a" in door.sysop.raw[mark:], "the bell on the sysop's terminal",
                        timeout=3.0)

        door.drop_caller()
        code = door.wait_exit(timeout=5.0)
        door.check(code == 0, f"exit code {code}")
        raw = bytes(door.sysop.raw)
        door.check(LEAVE in raw, "the main screen did not come back")
        words = raw[raw.rfind(LEAVE) + len(LEAVE):]
        door.check(b"Carrier Dropped." in words,
                   f"the last words are not on the main screen: {words!r}")
        door.check(b"[F2] toggle" not in words, f"the status line was left behind: {words!r}")
        door.check(door.tty_settings_restored(), "the sysop's terminal settings were not restored")
        with open(door.path("PCBoard.Sys"), "rb") as f:
            door.check(f.read() != original, "PCBoard.Sys was not blanked")
    finally:
        door.close()

    # /Q: the console keeps quiet.
    door = Door(binary, ["/P", "/Q"])
    harness.write_pcboard_sys(door.path("PCBoard.Sys"), port=b"1", minutes=45)
    try:
        into_the_game(door)
        mark = len(door.sysop.raw)
        caller_mark = len(door.caller.raw)
        door.send("z")
        door.wait_until(lambda: b"\a" in door.caller.raw[caller_mark:], "the caller's bell")
        door.drain(quiet=0.3)
        door.check(b"\a" not in door.sysop.raw[mark:], "/Q: the sysop's terminal rang")
    finally:
        door.close()


def pump_caller(door, timeout):
    """Takes in the caller's side only: the sysop's terminal is not read."""
    if not door.caller_gone and door.caller_fd is not None:
        ready, _, _ = select.select([door.caller_fd], [], [], timeout)
        if ready:
            door._read_caller()
    else:
        time.sleep(timeout)
    if door.exit_code is None and door.proc.poll() is not None:
        door.exit_code = door.proc.returncode
        door.exit_time = time.monotonic()


def freeze(door):
    """The sysop's terminal stops reading (a frozen ssh session): what the
    door writes to it now waits in the kernel, which holds no more."""
    fd = os.open(os.ttyname(door.keep_fd), os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY)
    try:
        # The kernel moves part of what it holds along a moment later: filled
        # again until a pause frees no more room.
        while True:
            took = 0
            for size in (4096, 256, 16, 1):
                try:
                    while True:
                        took += os.write(fd, b"x" * size)
                except BlockingIOError:
                    pass
            if took == 0:
                break
            time.sleep(0.05)
    finally:
        os.close(fd)


def frozen_terminal_end(binary, name, end, expected_code):
    door = Door(binary, ["/P"])
    harness.write_pcboard_sys(door.path("PCBoard.Sys"), port=b"1", minutes=45)
    try:
        into_the_game(door)
        freeze(door)
        # The door goes on serving the caller: each key gets its answer.
        for attempt in range(3):
            mark = len(door.caller.raw)
            door.send("z")
            limit = time.monotonic() + 3.0
            while b"\a" not in door.caller.raw[mark:]:
                door.check(time.monotonic() < limit,
                           f"{name}: key {attempt + 1} got no answer behind a frozen terminal")
                pump_caller(door, 0.05)
        ended_at = time.monotonic()
        end(door)
        while door.exit_code is None:
            door.check(time.monotonic() - ended_at < 3.0,
                       f"{name}: the door did not end behind a frozen terminal")
            pump_caller(door, 0.02)
        took = door.exit_time - ended_at
        door.check(took < 1.5, f"{name}: the door took {took:.2f} s to end")
        door.check(door.exit_code == expected_code,
                   f"{name}: exit code {door.exit_code}, not {expected_code}")
        door.check(door.tty_settings_restored(),
                   f"{name}: the sysop's terminal settings were not restored")
        # The terminal reads again: it gets back its main screen.
        door.drain(quiet=0.2)
        door.check(LEAVE in door.sysop.raw, f"{name}: the main screen did not come back")
    finally:
        door.close()


def frozen_terminal_watchdog(binary):
    """The caller says nothing either: the watchdog ends the door."""
    speed = 20
    door = Door(binary, ["/P"], faketime=speed)
    harness.write_pcboard_sys(door.path("PCBoard.Sys"), port=b"1", minutes=45)
    try:
        door.start()
        door.wait_until(lambda: door.caller.contains(PROMPTS["menu_choice"]), "the display-mode menu",
                        timeout=20)
        door.drain(quiet=0.15)
        freeze(door)
        mark = len(door.caller.raw)
        since = time.monotonic()
        while door.exit_code is None:
            door.check(time.monotonic() - since < 30, "watchdog: the door did not end")
            pump_caller(door, 0.05)
        ended = (door.exit_time - since) * speed
        tail = bytes(door.caller.raw[mark:])
        door.check(tail.count(b"\a") == 2, f"watchdog: expected two bells, got {tail!r}")
        door.check(ended <= 215, f"watchdog: the door ended after {ended:.0f} s")
        door.check(door.exit_code == 0, f"watchdog: exit code {door.exit_code}")
        door.check(door.tty_settings_restored(),
                   "watchdog: the sysop's terminal settings were not restored")
    finally:
        door.close()


def background_job(binary):
    """`./board &`: the door never touches the shell's terminal and serves the caller."""
    door = Door(binary, ["/P"])
    harness.write_pcboard_sys(door.path("PCBoard.Sys"), port=b"1", minutes=45)
    as_background_job(door)
    try:
        door.start()
        door.wait_until(lambda: door.caller.contains(PROMPTS["menu_choice"]), "the display-mode menu")
        door.send("1")
        door.wait_until(lambda: PROMPTS["title"] in door.caller.before_cursor(), "the title")
        door.drop_caller()
        code = door.wait_exit(timeout=5.0)
        door.check(code == 0, f"background job: exit code {code}")
        door.check(len(door.sysop.raw) == 0,
                   f"background job: the door wrote to the shell's terminal: "
                   f"{bytes(door.sysop.raw[:200])!r}")
        door.check(door.tty_settings_restored(),
                   "background job: the shell's terminal settings changed")
    finally:
        door.close()

    # Local play as a background job has no keys: it says so and ends.
    door = Door(binary, ["/L"])
    as_background_job(door)
    try:
        door.start()
        code = door.wait_exit(timeout=5.0)
        door.check(code == 0, f"local background job: exit code {code}")
        door.check("Local play cannot read keys" in door.stderr(),
                   f"local background job: standard error says {door.stderr()!r}")
        door.check(len(door.sysop.raw) == 0, "local background job: the door wrote to the terminal")
        door.check(door.tty_settings_restored(),
                   "local background job: the terminal settings changed")
    finally:
        door.close()


def local_play_without_terminal(binary):
    """/L with standard input a pipe and standard output a file: the keys come
    from the pipe, the door ends at its end."""
    work = tempfile.mkdtemp(prefix="derrikon-e2e-")
    try:
        shutil.copy2(binary, os.path.join(work, "derrikon"))
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C", "HOME": work}
        for keep in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if keep in os.environ:
                env[keep] = os.environ[keep]
        out_path = os.path.join(work, "out.txt")

        def start(stdin):
            with open(out_path, "wb") as out:
                return subprocess.Popen([os.path.join(work, "derrikon"), "/L"], cwd=work,
                                        env=env, stdin=stdin, stdout=out,
                                        stderr=subprocess.DEVNULL, start_new_session=True)

        def output():
            with open(out_path, "rb") as f:
                return f.read()

        def wait_for(predicate, what, timeout=5.0):
            end = time.monotonic() + timeout
            while not predicate():
                if time.monotonic() > end:
                    raise harness.Failure(f"local play: timed out waiting for {what}; "
                                          f"standard output: {output()[-300:]!r}")
                time.sleep(0.05)

        # Nothing to read at all: the end at once.
        proc = start(subprocess.DEVNULL)
        try:
            code = proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            raise harness.Failure("local play on /dev/null did not end")
        if code != 0:
            raise harness.Failure(f"local play on /dev/null: exit code {code}")

        # Keys as they come down a pipe: local ANSI on standard output, then the end of the pipe.
        proc = start(subprocess.PIPE)
        try:
            time.sleep(0.3)
            proc.stdin.write(b"1")
            proc.stdin.flush()
            wait_for(lambda: PROMPTS["title"].encode() in output(), "the title")
            if proc.poll() is not None:
                raise harness.Failure("local play ended while its keys were still coming")
            proc.stdin.close()
            code = proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            raise harness.Failure("local play did not end at the end of its keys")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        if code != 0:
            raise harness.Failure(f"local play at the end of its keys: exit code {code}")
        if b"Carrier Dropped." not in output():
            raise harness.Failure(f"local play did not say why it ended: {output()[-300:]!r}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


def local_ansi_last_screen(binary):
    """The sysop plays at the console in ANSI color, quits, and goes through
    the hall of fame to the goodbye: that last screen stays on the main screen."""
    door = Door(binary, ["/L"])
    try:
        door.start()
        steps = [(PROMPTS["menu_choice"], b"1"), (PROMPTS["title"], b" "),
                 (PROMPTS["move"], b"q"), (PROMPTS["quit"], b"y"),
                 (PROMPTS["hall_of_fame"], b" "), (PROMPTS["goodbye"], b" ")]
        mark = 0
        for text, key in steps:
            door.wait_until(lambda: text.encode() in bytes(door.sysop.raw[mark:]),
                            f"local play: {text!r}")
            # Each prompt drops the keys typed before it: a key goes once the
            # door is quiet, as a caller's does.
            door.drain(quiet=0.15)
            mark = len(door.sysop.raw)
            door.sysop_keys(key)
        code = door.wait_exit(timeout=5.0)
        door.check(code == 0, f"local play: exit code {code}")
        raw = bytes(door.sysop.raw)
        door.check(LEAVE in raw, "local play: the main screen did not come back")
        words = raw[raw.rfind(LEAVE) + len(LEAVE):].decode("utf-8", "replace")
        for text in ("Hall Of Fame", "Your final amount was", "Please wait.  Returning to"):
            door.check(text in words, f"local play: {text!r} is not on the main screen: {words!r}")
    finally:
        door.close()


def scenario(binary):
    any_size(binary)
    local_ansi_last_screen(binary)
    ends = [
        ("SIGTERM", lambda door: door.proc.send_signal(signal.SIGTERM), 128 + signal.SIGTERM),
        ("SIGINT", lambda door: door.proc.send_signal(signal.SIGINT), 128 + signal.SIGINT),
        ("SIGHUP", lambda door: door.proc.send_signal(signal.SIGHUP), 0),
        ("hang-up", lambda door: door.drop_caller(), 0),
    ]
    for name, end, code in ends:
        frozen_terminal_end(binary, name, end, code)
    frozen_terminal_watchdog(binary)
    background_job(binary)
    local_play_without_terminal(binary)


if __name__ == "__main__":
    run(scenario)
