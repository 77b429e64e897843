#!/usr/bin/python3
"""The sysop's seat: a door started as a board's service starts it (the caller
on a socket named by DOOR32.SYS, standard input /dev/null, no terminal) is
listed by `derrikon --watch` and watched with `derrikon --watch N` from
pseudo-terminals of several sizes, each rendered by pyte.

What a watcher sees is the caller's screen with the status line; its keys are
the console's (F7, F9, and keys that play); Ctrl-] leaves the door playing;
the door's end ends the watch with a line that says how. Another user is
refused; a watcher that stops reading, or is killed mid-picture, costs the
caller nothing.
"""

import fcntl
import os
import select
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import threading
import time

import harness
from caller import PROMPTS, answer, at_prompt, prospects
from harness import Door, Screen, run

KEY_F7 = b"\x1b[18~"
KEY_F9 = b"\x1b[20~"
DETACH = b"\x1d"


class Watcher:
    """`derrikon --watch target` on a pseudo-terminal of its own, as a sysop
    runs it in a terminal window."""

    def __init__(self, door, target, columns=80, rows=25, start=True):
        self.door = door
        self.columns, self.rows = columns, rows
        self.master, self.slave = os.openpty()
        self._set_size(columns, rows)
        self.tty_before = termios.tcgetattr(self.slave)
        self.screen = Screen(columns, rows, "utf-8")
        self.proc = None
        self.code = None
        self.target = str(target)
        if start:
            self.start()

    def _set_size(self, columns, rows):
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def start(self):
        def own_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(
            [self.door.path("derrikon"), "--watch", self.target], env=watch_env(self.door),
            stdin=self.slave, stdout=self.slave, stderr=self.slave, start_new_session=True,
            preexec_fn=own_terminal)

    def pump(self, timeout=0.05):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if ready:
            try:
                data = os.read(self.master, 65536)
            except OSError:
                data = b""
            if data:
                self.screen.feed(data)
        if self.code is None and self.proc.poll() is not None:
            self.code = self.proc.returncode

    def wait_until(self, predicate, what, timeout=10.0):
        end = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > end:
                self.door.fail(f"timed out waiting for {what}\n" + self.screen.dump("watcher"))
            self.pump()
            self.door.pump(0.0)

    def keys(self, data):
        os.write(self.master, data)

    def resize(self, columns, rows):
        self._set_size(columns, rows)
        self.screen.screen.resize(rows, columns)
        self.columns, self.rows = columns, rows

    def wait_exit(self, timeout=5.0):
        self.wait_until(lambda: self.code is not None, "the watcher to end", timeout)
        for _ in range(5):
            self.pump(0.02)
        return self.code

    def restored(self):
        return termios.tcgetattr(self.slave) == self.tty_before

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for fd in (self.master, self.slave):
            try:
                if fd is not None:
                    os.close(fd)
            except OSError:
                pass


def watch_env(door):
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "TERM": "xterm",
            "XDG_RUNTIME_DIR": door.runtime_dir}


def write_door32_sys(path, handle, node):
    """DOOR32.SYS for a telnet caller on descriptor handle: user record 12,
    the alias Oilcan, 60 minutes, node on line 11."""
    lines = ["2", str(handle), "38400", "Kettle Creek BBS 1.0", "12", harness.CALLER_NAME,
             "Oilcan", "30", "60", "1", str(node)]
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("ascii"))


def board_door(binary, user=None):
    """A door as a board's service starts it: DOOR32.SYS names the caller's
    socket and a node of the run's own (the seats of doors of other tests
    may be listed beside it); no terminal. Its seat goes to a runtime
    directory of the run's own; with user, the door runs as that user with
    no runtime directory (its seat in /tmp, where such a user's goes), and
    runtime_dir is the watching root's."""
    runtime_dir = tempfile.mkdtemp(prefix="derrikon-run-")
    # Under the address sanitizer freed memory waits in a quarantine; a small
    # one keeps the door's size a measure of what it holds.
    asan = os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=1"
    env = {"ASAN_OPTIONS": asan}
    if user is None:
        env["XDG_RUNTIME_DIR"] = runtime_dir
    door = Door(binary, [], channel="handle", sysop_terminal=False, env=env, user=user)
    door.runtime_dir = runtime_dir
    door.node = 20000 + os.getpid() % 40000
    door.args = ["/T" + door.dir]
    door.prepare = lambda fd: write_door32_sys(door.path("door32.sys"), fd, door.node)
    door.start()
    door.wait_until(lambda: at_prompt(door) == "menu", "the display-mode menu")
    return door


def listing(door, user=None):
    cmd = [door.path("derrikon"), "--watch"]
    if user:
        cmd = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + cmd
    return subprocess.run(cmd, env=watch_env(door), capture_output=True, timeout=10)


def to_move_prompt(door):
    """Plays from the menu to the first "Enter move >"."""
    for _ in range(10):
        prompt = at_prompt(door)
        if prompt == "move":
            return
        if prompt is not None:
            door.send(answer(door, prompt))
            door.wait_until(lambda: at_prompt(door) != prompt, f"the door to leave {prompt!r}")
        else:
            door.pump(0.05)
    door.fail("never reached the move prompt")


def shows_caller(watcher, door, status=True):
    """The watcher's rows show the caller's screen (as far as they reach) and,
    in remote play, its last row the status line."""
    rows = watcher.rows - 1 if watcher.rows < 25 else 24
    width = min(watcher.columns, 80)
    for row in range(1, rows + 1):
        if watcher.screen.row(row)[:width] != door.caller.row(row)[:width]:
            return False
    return not status or watcher.screen.row(min(watcher.rows, 25)).startswith("[F2] toggle"[:width])


def status_minutes(watcher):
    line = watcher.screen.row(min(watcher.rows, 25))
    at = line.find("Time:")
    return float(line[at + 5:at + 12]) if at >= 0 else None


def instructions_and_back(door):
    """The caller reads the instructions' first page and goes back to the map
    with Escape; the longer of the two waits for the door's answer."""
    slowest = 0.0
    for key, prompt in (("i", "continue"), ("\x1b", "move")):
        sent = time.monotonic()
        door.send(key)
        door.wait_until(lambda: at_prompt(door) == prompt, f"the door's answer to {key!r}",
                        timeout=5.0)
        slowest = max(slowest, time.monotonic() - sent)
    return slowest


def sanitized(pid):
    with open(f"/proc/{pid}/maps") as f:
        return "libasan" in f.read()


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def listed_and_watched(binary):
    door = board_door(binary)
    watchers = []
    try:
        out = listing(door)
        text = out.stdout.decode()
        door.check(out.returncode == 0, f"--watch ended with {out.returncode}: {out.stderr!r}")
        lines = [line for line in text.splitlines() if str(door.proc.pid) in line]
        door.check(len(lines) == 1, f"the door is not listed once: {text!r}")
        door.check(lines[0].split()[0] == str(door.node) and "Oilcan" in lines[0],
                   f"the listing lacks the node or the caller: {lines[0]!r}")

        door.send("1")
        door.wait_until(lambda: at_prompt(door) not in (None, "menu"), "the title")
        # Attached by node at 80x24: the caller's screen and the status line.
        w = Watcher(door, door.node, 80, 24)
        watchers.append(w)
        w.wait_until(lambda: shows_caller(w, door, status=False),
                     "the caller's screen on the watcher")
        to_move_prompt(door)
        w.wait_until(lambda: shows_caller(w, door), "the watcher to follow the caller")

        # F7 at the watcher takes a minute off the caller's time.
        w.wait_until(lambda: status_minutes(w) is not None, "the minutes on the status line")
        before = status_minutes(w)
        w.keys(KEY_F7)
        w.wait_until(lambda: status_minutes(w) is not None and status_minutes(w) <= before - 0.9,
                     "F7 to move the status line's time")

        # Keys typed at the watcher play: a site chosen there is the caller's move.
        row, col = first_prospect(door)
        w.keys((row + col.lower()).encode())
        door.wait_until(lambda: at_prompt(door) not in ("move", None),
                        "the watcher's move to play")
        w.wait_until(lambda: shows_caller(w, door), "the watcher to show its move")
        to_move_prompt(door)

        # Two more watchers of other sizes, one resized while attached.
        wide = Watcher(door, door.proc.pid, 132, 50)
        small = Watcher(door, door.proc.pid, 60, 20)
        watchers += [wide, small]
        for x in (wide, small):
            x.wait_until(lambda: shows_caller(x, door), f"the picture at {x.columns}x{x.rows}")
        door.check(all(row.strip() == "" for row in wide.screen.rows()[25:]),
                   "a large terminal shows something below the console")
        small.resize(100, 30)
        small.proc.send_signal(signal.SIGWINCH)
        small.wait_until(lambda: shows_caller(small, door), "the picture after the resize")
        row, col = first_prospect(door)
        door.send(row + col.lower())
        door.wait_until(lambda: at_prompt(door) not in ("move", None), "the caller's move")
        for x in watchers:
            x.wait_until(lambda: shows_caller(x, door), "every watcher to follow the move")

        # Ctrl-] leaves the door playing; the terminal is as it was.
        small.keys(DETACH)
        code = small.wait_exit()
        door.check(code == 0, f"a detached watcher ended with {code}")
        door.check(small.restored(), "the detached watcher's terminal settings were not restored")
        door.check(b"plays on" in small.screen.raw, "the detach was not said")
        door.check(door.proc.poll() is None, "the door ended with the detach")
        # SIGTERM ends a watcher the same way.
        wide.proc.send_signal(signal.SIGTERM)
        door.check(wide.wait_exit() == 128 + signal.SIGTERM, "SIGTERM's exit code")
        door.check(wide.restored(), "the terminal after SIGTERM was not restored")
        door.check(b"\x1b[?1049l" in wide.screen.raw, "the main screen did not come back")

        # F9 at the watcher hangs up on the caller; the door ends with 0 and
        # the watcher says so.
        w.keys(KEY_F9)
        code = door.wait_exit()
        door.check(code == 0, f"the door ended with {code} after F9")
        door.check(door.caller_gone, "the caller was not hung up on")
        w.wait_exit()
        door.check(b"ended: the sysop hung up (F9), exit code 0" in w.screen.raw,
                   f"the watcher did not say how the door ended: {bytes(w.screen.raw[-300:])!r}")
        door.check(w.restored(), "the watcher's terminal was not restored at the door's end")
        door.check(os.listdir(os.path.join(door.runtime_dir, "derrikon")) == [],
                   "the seat outlived the door")
    finally:
        for x in watchers:
            x.close()
        door.close()


def first_prospect(door):
    sites = prospects(door.caller)
    door.check(sites, "no prospect on the map")
    return sites[0]


def other_user_refused(binary):
    door = board_door(binary)
    try:
        os.chmod(door.dir, 0o755)  # the other user may run the program
        out = listing(door, user="nobody")
        door.check(str(door.proc.pid).encode() not in out.stdout,
                   f"another user was shown the door: {out.stdout!r}")
        out = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                              door.path("derrikon"), "--watch", str(door.proc.pid)],
                             env=watch_env(door), capture_output=True, timeout=10)
        door.check(out.returncode == 1 and b"another user" in out.stderr,
                   f"another user was not refused: {out.returncode} {out.stderr!r}")
        # Its socket cannot even be reached by another user.
        probe = subprocess.run(
            ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/python3", "-c",
             "import socket,sys; s=socket.socket(socket.AF_UNIX); s.connect(sys.argv[1])",
             os.path.join(door.runtime_dir, "derrikon", str(door.proc.pid))],
            capture_output=True, timeout=10)
        door.check(probe.returncode != 0 and b"Permission denied" in probe.stderr,
                   f"another user reached the socket: {probe.stderr!r}")
        door.send("1")
        door.wait_until(lambda: at_prompt(door) not in (None, "menu"), "the door to play on")
    finally:
        door.close()


def root_watches_another_users_door(binary):
    """Root lists and watches a door that runs as another user, whose seat
    lies in that user's directory, not root's."""
    if os.geteuid() != 0:
        print("root_watches_another_users_door: skipped, not run as root")
        return
    door = board_door(binary, user="nobody")
    watcher = None
    try:
        out = listing(door)
        door.check(out.returncode == 0 and str(door.proc.pid).encode() in out.stdout,
                   f"root's listing lacks the other user's door: {out.stdout!r} {out.stderr!r}")
        door.send("1")
        to_move_prompt(door)
        watcher = Watcher(door, door.proc.pid)
        watcher.wait_until(lambda: shows_caller(watcher, door), "the other user's door's picture")
    finally:
        if watcher is not None:
            watcher.close()
        door.close()


def door_of_another_installation(binary):
    """A seat that speaks another version of the seat's words: the watcher
    says so and how to watch it instead, and leaves the terminal as it was."""
    runtime_dir = tempfile.mkdtemp(prefix="derrikon-run-")
    seats = os.path.join(runtime_dir, "derrikon")
    os.mkdir(seats, 0o700)
    pid = os.getpid()
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(os.path.join(seats, str(pid)))
    listener.listen(4)

    def message(kind, payload):
        return kind + len(payload).to_bytes(2, "big") + payload

    def serve():
        for _ in range(2):  # the listing, then the watch
            conn, _ = listener.accept()
            info = f"{pid}\t7\t30\t0\tANSI\tSomeone".encode()
            conn.sendall(message(b"I", info) + message(b"V", b"2"))
            conn.recv(100)
            conn.close()

    server = threading.Thread(target=serve, daemon=True)
    server.start()
    door = Door(binary, [], channel="handle")  # a place for the program only
    door.runtime_dir = runtime_dir
    watcher = Watcher(door, 7)
    try:
        end = time.monotonic() + 10
        while watcher.code is None and time.monotonic() < end:
            watcher.pump(0.05)
        for _ in range(5):
            watcher.pump(0.02)
        text = "".join(watcher.screen.rows())  # the line wraps at 80 columns
        door.check(watcher.code == 1, f"the watcher ended with {watcher.code}")
        door.check("speaks version 2 of the seat's words and this watcher version 1" in text and
                   f"/proc/{pid}/exe --watch {pid}" in text, f"the watcher said: {text!r}")
        door.check(watcher.restored(), "the watcher's terminal was not restored")
    finally:
        watcher.close()
        listener.close()
        door.close()


def stalled_and_killed_watchers(binary):
    door = board_door(binary)
    stalled = killed = None
    try:
        door.send("1")
        to_move_prompt(door)
        stalled = Watcher(door, door.proc.pid)
        stalled.wait_until(lambda: shows_caller(stalled, door), "the first picture")
        stalled.proc.send_signal(signal.SIGSTOP)
        for _ in range(20):  # until the socket is full and the door keeps a frame
            instructions_and_back(door)
        memory_before = rss_kib(door.proc.pid)
        # The caller plays on: each key answered at once though the watcher
        # reads nothing. The instructions' first page and the map in turn are
        # a new picture for the watcher each time, far more than its socket
        # holds: the door then keeps what it has not taken, a frame at most.
        slowest = 0.0
        for _ in range(40):
            slowest = max(slowest, instructions_and_back(door))
        door.check(slowest < 1.0, f"a caller's key took {slowest:.2f} s with a stalled watcher")
        memory_after = rss_kib(door.proc.pid)
        # The sanitizer's allocator keeps records of its own that grow for a while.
        bound = 4096 if sanitized(door.proc.pid) else 256
        door.check(memory_after - memory_before < bound,
                   f"the door grew from {memory_before} to {memory_after} KiB")
        # A second watcher stopped in the middle of a picture the door is
        # still sending it, then killed: the door plays on.
        killed = Watcher(door, door.proc.pid, 132, 50)
        killed.wait_until(lambda: shows_caller(killed, door), "the second watcher's picture")
        killed.proc.send_signal(signal.SIGSTOP)
        for _ in range(5):
            instructions_and_back(door)
        killed.proc.kill()
        killed.proc.wait()
        # And watchers killed at once, while their first picture is on its way.
        for _ in range(5):
            quick = Watcher(door, door.proc.pid, 132, 50)
            time.sleep(0.02)
            quick.proc.kill()
            quick.proc.wait()
            quick.close()
        instructions_and_back(door)
        door.check(door.proc.poll() is None, "the door ended with a killed watcher")

        # A watcher that floods the door with keys (F8, which shows the
        # caller nothing) while the caller plays, and one that sends garbage.
        seat = os.path.join(door.runtime_dir, "derrikon", str(door.proc.pid))
        flood = socket.socket(socket.AF_UNIX)
        flood.connect(seat)
        flood.sendall(b"A\x00\x05\x00\x50\x00\x19\x01")
        flood.setblocking(False)
        keys = b"K\x01\x00" + b"\x00\x42" * 128
        stop = threading.Event()

        def flooding():
            # 128 keys a millisecond; the pause leaves this script's own
            # reading of the caller a share of the interpreter.
            while not stop.is_set():
                try:
                    flood.send(keys)
                except BlockingIOError:
                    pass
                except OSError:
                    return
                time.sleep(0.001)

        flooder = threading.Thread(target=flooding)
        flooder.start()
        try:
            slowest = max(instructions_and_back(door) for _ in range(5))
        finally:
            stop.set()
            flooder.join()
        door.check(slowest < 1.0, f"a caller's key took {slowest:.2f} s beside a flood of keys")
        flood.close()
        garbage = socket.socket(socket.AF_UNIX)
        garbage.connect(seat)
        garbage.settimeout(5.0)
        garbage.sendall(b"\xff" * 64)
        rest = b""
        while True:
            got = garbage.recv(65536)
            if not got:
                break
            rest += got
        door.check(rest.startswith(b"I"), "the garbage sender was not told who plays first")
        garbage.close()
        instructions_and_back(door)

        # The stalled one reads again and gets the picture as it stands.
        stalled.proc.send_signal(signal.SIGCONT)
        stalled.wait_until(lambda: shows_caller(stalled, door), "the picture once it reads again")

        # The door killed outright: its seat leaves the listing and the disk.
        door.kill()
        out = listing(door)
        door.check(str(door.proc.pid).encode() not in out.stdout,
                   f"a killed door is still listed: {out.stdout!r}")
        door.check(os.listdir(os.path.join(door.runtime_dir, "derrikon")) == [],
                   "the killed door's socket was left behind")
    finally:
        for x in (stalled, killed):
            if x is not None:
                x.close()
        door.close()


def same_as_sysops_terminal(watcher, door):
    return all(watcher.screen.row(r) == door.sysop.row(r) for r in range(1, 26))


def beside_the_sysops_terminal(binary):
    """A door with a sysop's terminal of its own, remote (Door.Sys, node 1)
    and in local play: the watcher sees what that terminal sees, and the keys
    of either act on both."""
    for args in (["/S"], ["/L"]):
        runtime_dir = tempfile.mkdtemp(prefix="derrikon-run-")
        door = Door(binary, args, env={"XDG_RUNTIME_DIR": runtime_dir})
        door.runtime_dir = runtime_dir
        if args == ["/S"]:
            harness.write_door_sys(door.path("DOOR.SYS"), port="COM1:", minutes=60)
        w = None
        try:
            door.start()
            door.wait_until(lambda: door.sysop.contains(PROMPTS["menu_choice"]), "the menu")
            out = listing(door)
            mine = [line for line in out.stdout.decode().splitlines()
                    if str(door.proc.pid) in line]
            door.check(len(mine) == 1, f"not listed: {out.stdout!r}")
            fields = mine[0].split()
            door.check(fields[0] == ("1" if args == ["/S"] else "-"), f"node: {mine[0]!r}")
            door.check(("local" in fields) == (args == ["/L"]), f"mode: {mine[0]!r}")
            w = Watcher(door, door.proc.pid, 80, 25)
            w.wait_until(lambda: same_as_sysops_terminal(w, door), "the sysop's picture")
            if args == ["/L"]:
                w.keys(b"C")  # the watcher's key chooses, as the console's would
            else:
                door.send("1")
            door.wait_until(lambda: door.sysop.before_cursor().endswith(PROMPTS["title"].rstrip()),
                            "the title on the sysop's terminal")
            w.wait_until(lambda: same_as_sysops_terminal(w, door), "the title on the watcher")
            if args == ["/S"]:
                # F2 on the door's own terminal shows on the watcher, and back.
                door.sysop_keys(harness.KEY_F2)
                w.wait_until(lambda: w.screen.row(25).startswith("[F2] toggle   [F7]"),
                             "F2's key help on the watcher")
                w.keys(b"\x1bOQ")
                door.wait_until(lambda: not door.sysop.row(25).startswith("[F2] toggle   [F7]"),
                                "the watcher's F2 on the sysop's terminal")
            if args == ["/S"]:
                w.keys(DETACH)
                door.check(w.wait_exit() == 0, "the watcher did not detach")
            else:
                w.proc.send_signal(signal.SIGINT)
                door.check(w.wait_exit() == 128 + signal.SIGINT, "SIGINT's exit code")
            door.check(w.restored(), "the watcher's terminal was not restored")
            door.sysop_keys(b"\x1b[21~")  # F10 ends the door from its own terminal
            door.check(door.wait_exit() == 0, "F10's exit code")
            door.check(door.tty_settings_restored(), "the sysop's terminal was not restored")
        finally:
            if w is not None:
                w.close()
            door.close()


def asked_at_a_shell(binary):
    """The verb in the usage, and a bad number refused with the verb's usage."""
    out = subprocess.run([binary, "--help"], capture_output=True, timeout=10)
    if b"derrikon --watch [NODE | PID]" not in out.stdout or b"--watch N " not in out.stdout:
        raise harness.Failure(f"--help does not name --watch: {out.stdout!r}")
    for bad in (["x"], ["1", "2"], ["-3"]):
        out = subprocess.run([binary, "--watch"] + bad, capture_output=True, timeout=10)
        if out.returncode != 2 or out.stderr != b"Usage: derrikon --watch [NODE | PID]\n":
            raise harness.Failure(f"--watch {bad}: {out.returncode} {out.stderr!r}")


def watchers_own_terminal_ends(binary):
    """A watcher whose own terminal stops reading still ends at SIGTERM and
    puts that terminal back; one whose session hangs up ends too. The door
    plays on through both."""
    door = board_door(binary)
    frozen = gone = None
    try:
        door.send("1")
        to_move_prompt(door)
        frozen = Watcher(door, door.proc.pid, 132, 50)
        frozen.wait_until(lambda: shows_caller(frozen, door), "the first picture")
        for _ in range(10):  # far more than the terminal holds while nobody reads it
            instructions_and_back(door)
        asked = time.monotonic()
        frozen.proc.send_signal(signal.SIGTERM)
        end = time.monotonic() + 3.0
        while frozen.proc.poll() is None and time.monotonic() < end:
            os.read(frozen.master, 65536) if select.select([frozen.master], [], [], 0.01)[0] \
                else None
        took = time.monotonic() - asked
        door.check(frozen.proc.poll() == 128 + signal.SIGTERM,
                   f"a watcher on a frozen terminal ended with {frozen.proc.poll()}")
        door.check(took < 1.5, f"a watcher on a frozen terminal took {took:.2f} s to end")
        door.check(frozen.restored(), "the frozen watcher's terminal was not restored")

        gone = Watcher(door, door.proc.pid)
        gone.wait_until(lambda: shows_caller(gone, door), "the picture")
        os.close(gone.master)
        gone.master = None
        try:
            code = gone.proc.wait(timeout=3.0)
        except subprocess.TimeoutExpired:
            door.fail("a watcher whose session hung up did not end")
        door.check(code in (0, 128 + signal.SIGHUP), f"a hung-up watcher ended with {code}")
        instructions_and_back(door)
        door.check(door.proc.poll() is None, "the door ended with its watchers")
    finally:
        for x in (frozen, gone):
            if x is not None:
                x.close()
        door.close()


def scenario(binary):
    asked_at_a_shell(binary)
    beside_the_sysops_terminal(binary)
    listed_and_watched(binary)
    other_user_refused(binary)
    root_watches_another_users_door(binary)
    door_of_another_installation(binary)
    stalled_and_killed_watchers(binary)
    watchers_own_terminal_ends(binary)


if __name__ == "__main__":
    run(scenario)
