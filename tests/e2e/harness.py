"""Runs the real door the way a BBS runs it and watches both of its screens.

The caller's bytes and the sysop's terminal are each rendered by an
independent terminal emulator (pyte), so that a test looks at what a person
would see, not at what the door meant to send.
"""

import codecs
import fcntl
import glob
import os
import pwd
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

try:
    import pyte
except ImportError:  # pragma: no cover - reported, not hidden
    sys.stderr.write("the end-to-end tests need python3-pyte (make deps installs it)\n")
    sys.exit(1)

CALLER_NAME = "Anne Hollis"
BBS_NAME = "Kettle Creek BBS"

# Keys of the sysop's terminal (xterm).
KEY_F2 = b"\x1bOQ"
KEY_F9 = b"\x1b[20~"


class Failure(AssertionError):
    pass


class BbsTerminal(pyte.Screen):
    """A caller's ANSI terminal as BBS callers use them (ANSI.SYS and its
    descendants): erasing the whole display also homes the cursor, and
    ESC [ s and ESC [ u save and restore the cursor's position (only the
    position: the colors stay as they are)."""

    saved_position = (0, 0)

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.cursor_position()

    def save_position(self, *args, **kwargs):
        self.saved_position = (self.cursor.x, self.cursor.y)

    def restore_position(self, *args, **kwargs):
        self.cursor.x, self.cursor.y = self.saved_position
        self.ensure_hbounds()
        self.ensure_vbounds()


class BbsStream(pyte.Stream):
    csi = dict(pyte.Stream.csi, s="save_position", u="restore_position")


class VtTerminal(pyte.Screen):
    """The VT100-style terminals of today (xterm, PuTTY, xterm.js) as pyte
    has them, with the one thing pyte leaves out: they take the ANSI.SYS
    save and restore (ESC [ s, ESC [ u) as their own DECSC and DECRC, which
    keep the position, the colors and the character sets. Erasing the
    display leaves the cursor where it was."""

    def save_position(self, *args, **kwargs):
        self.save_cursor()

    def restore_position(self, *args, **kwargs):
        self.restore_cursor()


class Screen:
    """A terminal emulator fed with the bytes one side receives: a
    VT100-style terminal, or with bbs=True the ANSI-BBS terminal above. Its
    answers to the door's questions (where the cursor is) wait in `answers`
    until the test sends them, as a terminal sends them on the line."""

    def __init__(self, columns, rows, encoding, bbs=False):
        self.screen = (BbsTerminal if bbs else VtTerminal)(columns, rows)
        self.stream = BbsStream(self.screen)
        self.decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        self.raw = bytearray()
        self.answers = bytearray()
        self.screen.write_process_input = lambda text: self.answers.extend(text.encode("ascii"))

    def feed(self, data):
        self.raw += data
        self.stream.feed(self.decoder.decode(data))

    def take_answers(self):
        answers, self.answers = bytes(self.answers), bytearray()
        return answers

    def row(self, n):
        """Row n, 1-based, as 80 characters."""
        return self.screen.display[n - 1]

    def rows(self):
        return list(self.screen.display)

    def cursor_row(self):
        return self.screen.display[self.screen.cursor.y]

    def before_cursor(self):
        """What the cursor's row holds left of the cursor: the prompt the
        door waits at."""
        return self.screen.display[self.screen.cursor.y][:self.screen.cursor.x].rstrip()

    def contains(self, text):
        return any(text in line for line in self.screen.display)

    def cell(self, col, row):
        return self.screen.buffer[row - 1][col - 1]

    def dump(self, title):
        lines = [f"--- {title} ---"]
        lines += [f"{i + 1:2}|{line}|" for i, line in enumerate(self.screen.display)]
        return "\n".join(lines)


def _color(cell):
    """A cell's colors as the eye sees them: pyte shows both ANSI bold and the
    bright SGR codes 90-97 as bold; 'default' is the PC's grey on black."""
    fg = cell.fg if cell.fg != "default" else "white"
    bg = cell.bg if cell.bg != "default" else "black"
    return (fg, cell.bold, bg)


def with_faketime(env, clock):
    """env with Debian's libfaketime preloaded, its clock set to clock (what
    FAKETIME takes: "@2024-05-14 20:00:00", "+0 x20"). Preloaded straight, not
    through the faketime command: that keeps a semaphore in /dev/shm named by
    its process id, which a run killed in a test leaves behind, and a later
    command given the same id (process ids come round) refuses to start."""
    libs = glob.glob("/usr/lib/*/faketime/libfaketime.so.1")
    if not libs:
        raise Failure("libfaketime is not installed (Debian's faketime)")
    env = dict(env)
    env["LD_PRELOAD"] = ":".join(p for p in (libs[0], env.get("LD_PRELOAD")) if p)
    env["FAKETIME"] = clock
    # A preloaded clock and the sanitizers' runtime both want to come first.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
    return env


def write_door_sys(path, port="COM1:", minutes=60, rows=24, name=CALLER_NAME):
    """The standard 52-line DOOR.SYS: port on line 1, name on 10, minutes
    left on 19, screen length on 21."""
    lines = [""] * 52
    lines[0] = port
    lines[1] = "19200"
    lines[2] = "8"
    lines[3] = "1"
    lines[4] = "N"
    lines[5] = "Y"
    lines[6] = "Y"
    lines[7] = "Y"
    lines[8] = "Y"
    lines[9] = name
    lines[10] = "Tulsa, OK"
    lines[11] = "918 555-0100"
    lines[12] = "918 555-0101"
    lines[13] = "SECRET"
    lines[14] = "30"
    lines[15] = "12"
    lines[16] = "01/02/93"
    lines[17] = str(minutes * 60)
    lines[18] = str(minutes)
    lines[19] = "GR"
    lines[20] = str(rows)
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("ascii"))


def write_door32_sys(path, comm_type=2, handle=0, alias="", minutes=60, name=CALLER_NAME):
    """DOOR32.SYS: comm type on line 1, handle on 2, user record on 5, real
    name on 6, alias on 7, minutes left on 9."""
    lines = [str(comm_type), str(handle), "38400", "Kettle Creek BBS 1.0", "12", name, alias,
             "30", str(minutes), "1", "1"]
    with open(path, "wb") as f:
        f.write("".join(line + "\r\n" for line in lines).encode("ascii"))


def write_pcboard_sys(path, port=b"1", minutes=60, name=CALLER_NAME):
    """PCBoard.Sys as the byte-offset reader takes it: name at 84-108,
    minutes left at 109-110 (little-endian), port at 125."""
    data = bytearray(b" " * 128)
    data[0:9] = b"-1 0 -1 0"
    data[84:84 + 25] = name.encode("ascii").ljust(25)
    data[109:111] = struct.pack("<h", minutes)
    data[125:126] = port
    with open(path, "wb") as f:
        f.write(bytes(data))
    return bytes(data)


class Door:
    """One run of the door in a directory of its own.

    channel "socket": the caller on a socket pair handed over as BKICOM1=fd:N,
    the sysop's screen a pseudo-terminal that is the door's controlling
    terminal and its standard input and output.
    channel "stdio": the caller on the door's standard input and output, a
    pseudo-terminal in cooked mode with echo on, BKICOM1 unset.
    channel "handle": the caller on a socket pair as with "socket", but
    BKICOM1 unset: prepare(fd) writes the drop file that names the door's
    descriptor fd before the door starts.
    line: with "socket" or "handle", the line the test made instead of the
    socket pair: (the socket handed to the door, the caller's descriptor),
    for example a board's TCP connection with a telnet client on the
    caller's end, whose terminal is the caller's screen.
    channel "rlogin": the caller on a loopback TCP connection that is the
    door's standard input and output (derrikon --rlogin), no sysop's terminal.
    channel "connect": the door connects to a listener of the test's
    (BKICOM1=tcp:127.0.0.1:PORT), whose connection is the caller's socket;
    the sysop's screen as with "socket".

    caller_terminal "bbs": the caller's screen homes the cursor on erasing the
    display (BbsTerminal); "vt100": it does not (VtTerminal).

    installed: a door directory holding an installed program, run where it
    lies (its hall of fame is that directory's); by default the program is
    copied into a directory of the run's own.
    faketime: the clock's speed (a factor); start_at: the date and time the
    clock starts from ("2024-05-14 20:00:00"), for runs that must show the
    same dates every time.

    caller_answers: the caller's terminal answers the door's questions about
    its cursor as the terminal it emulates does; False: it never answers.
    sysop_terminal=False with "socket" or "handle": the door runs as a board's
    service runs it, with no terminal at all (standard input and output
    /dev/null, no controlling terminal); its console lives in memory.

    user: the name of the user the door runs as (the test runs as root); its
    directory becomes that user's.
    """

    def __init__(self, binary, args, channel="socket", faketime=None, seed="1993",
                 installed=None, start_at=None, caller_terminal="bbs", prepare=None,
                 env=None, line=None, caller_answers=True, sysop_terminal=True, user=None):
        self.args = list(args)
        self.user = user
        self.sysop_terminal = sysop_terminal
        self.channel = channel
        self.line = line
        self.prepare = prepare
        self.faketime = faketime
        self.start_at = start_at
        self.seed = seed
        self.owns_dir = installed is None
        if installed is None:
            self.binary = os.path.abspath(binary)
            self.dir = tempfile.mkdtemp(prefix="derrikon-e2e-")
            # The program keeps its hall of fame beside itself: a copy per run.
            shutil.copy2(self.binary, os.path.join(self.dir, "derrikon"))
            ins = os.path.join(os.path.dirname(self.binary), "DERRIKON.INS")
            if os.path.exists(ins):
                shutil.copy2(ins, os.path.join(self.dir, "DERRIKON.INS"))
        else:
            self.dir = os.path.abspath(installed)
            self.binary = os.path.join(self.dir, "derrikon")
        # Outside the door's directory, which then holds only what the door made.
        self.stderr_path = os.path.join(tempfile.mkdtemp(prefix="derrikon-e2e-"), "stderr.txt")
        self.caller = Screen(80, 24, "cp437", bbs=caller_terminal == "bbs")
        self.caller_answers = caller_answers
        self.sysop = Screen(80, 25, "utf-8")
        self.proc = None
        self.exit_code = None
        self.exit_time = None
        self.caller_sock = None
        self.caller_fd = None
        self.sysop_master = None
        self.keep_fd = None  # the terminal whose settings are checked after the run
        self.keep_line = None  # a copy of the door's end of a socket, kept by the BBS
        self.pidfd = None  # readable once the door has ended
        self.caller_gone = False
        self.extra_env = dict(env or {})  # more variables for the door's environment

    def path(self, name):
        return os.path.join(self.dir, name)

    # -- starting -----------------------------------------------------------

    @staticmethod
    def _cooked_pty(rows):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, 80, 0, 0))
        attrs = termios.tcgetattr(slave)
        attrs[0] |= termios.ICRNL
        attrs[1] |= termios.OPOST | termios.ONLCR
        attrs[3] |= termios.ECHO | termios.ICANON | termios.ISIG | termios.IEXTEN
        termios.tcsetattr(slave, termios.TCSANOW, attrs)
        return master, slave

    def start(self):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.dir,
            "LANG": "C.UTF-8",
            "TERM": "xterm",
            "DERRIKON_SEED": self.seed,
        }
        for keep in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if keep in os.environ:
                env[keep] = os.environ[keep]
        env.update(self.extra_env)
        pass_fds = ()
        listener = None
        if self.channel in ("socket", "handle"):
            if self.line is not None:
                door_end, self.caller_fd = self.line
            else:
                door_end, self.caller_sock = socket.socketpair()
                self.caller_fd = self.caller_sock.fileno()
            # The BBS keeps its copy, as boards do, to see the flags it gets back.
            self.keep_line = os.dup(door_end.fileno())
            self.line_flags_before = fcntl.fcntl(self.keep_line, fcntl.F_GETFL)
            if self.channel == "socket":
                env["BKICOM1"] = f"fd:{door_end.fileno()}"
            else:
                self.prepare(door_end.fileno())
            pass_fds = (door_end.fileno(),)
            if self.sysop_terminal:
                self.sysop_master, tty = self._cooked_pty(25)
            else:
                tty = os.open("/dev/null", os.O_RDWR)
        elif self.channel == "connect":
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            env["BKICOM1"] = f"tcp:127.0.0.1:{listener.getsockname()[1]}"
            self.sysop_master, tty = self._cooked_pty(25)
            door_end = None
        elif self.channel == "rlogin":
            # A door server's connection: a loopback TCP connection that is
            # the door's standard input and output, as inetd gives it.
            with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as server:
                server.bind(("127.0.0.1", 0))
                server.listen(1)
                self.caller_sock = socket.create_connection(server.getsockname())
                door_end, _ = server.accept()
            self.caller_fd = self.caller_sock.fileno()
            tty = door_end.fileno()
        else:
            self.caller_fd, tty = self._cooked_pty(24)
            door_end = None
        self.keep_fd = tty
        self.tty_before = termios.tcgetattr(tty) if os.isatty(tty) else None
        self.tty_flags_before = fcntl.fcntl(tty, fcntl.F_GETFL)
        cmd = [self.path("derrikon")] + self.args
        if self.faketime or self.start_at:
            clock = f"@{self.start_at}" if self.start_at else "+0"
            if self.faketime:
                clock += f" x{self.faketime}"
            env = with_faketime(env, clock)

        def become_session_leader_on_tty():
            if os.isatty(0):
                fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        as_user = {}
        if self.user is not None:
            record = pwd.getpwnam(self.user)
            for root, dirs, files in os.walk(self.dir):
                for name in [root] + [os.path.join(root, f) for f in dirs + files]:
                    os.chown(name, record.pw_uid, record.pw_gid)
            as_user = {"user": record.pw_uid, "group": record.pw_gid, "extra_groups": []}
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen(
                cmd, cwd=self.dir, env=env, stdin=tty, stdout=tty, stderr=err,
                pass_fds=pass_fds, start_new_session=True,
                preexec_fn=become_session_leader_on_tty, **as_user)
        self.pidfd = os.pidfd_open(self.proc.pid)
        if door_end is not None:
            door_end.close()
        if self.channel == "rlogin":
            self.keep_fd = None  # the connection was the door's alone
        if listener is not None:
            listener.settimeout(10.0)
            try:
                self.caller_sock, _ = listener.accept()
            except OSError:
                self.fail("the door did not connect")
            finally:
                listener.close()
            self.caller_sock.settimeout(None)
            self.caller_fd = self.caller_sock.fileno()
        self.started = time.monotonic()

    # -- watching -----------------------------------------------------------

    def _read_caller(self):
        try:
            if self.caller_sock is not None:
                data = self.caller_sock.recv(65536)
            else:
                data = os.read(self.caller_fd, 65536)
        except (BlockingIOError, InterruptedError):
            return
        except OSError:
            data = b""
        if data:
            self.caller.feed(data)
            answers = self.caller.take_answers()
            if answers and self.caller_answers:
                self.send(answers)
        else:
            self.caller_gone = True

    def pump(self, timeout):
        """Takes in what either screen receives within timeout seconds."""
        fds = []
        if self.caller_fd is not None and not self.caller_gone:
            fds.append(self.caller_fd)
        if self.sysop_master is not None:
            fds.append(self.sysop_master)
        if self.exit_code is None and self.proc.poll() is not None:
            self.exit_code = self.proc.returncode
            self.exit_time = time.monotonic()
        if self.exit_code is None:
            fds.append(self.pidfd)  # the end is seen the moment it comes
        if not fds:
            time.sleep(timeout)
            return
        ready, _, _ = select.select(fds, [], [], timeout)
        for fd in ready:
            if fd == self.pidfd:
                continue
            if fd == self.caller_fd:
                self._read_caller()
            else:
                try:
                    data = os.read(self.sysop_master, 65536)
                except OSError:
                    data = b""
                if data:
                    self.sysop.feed(data)
        if self.exit_code is None and self.proc.poll() is not None:
            self.exit_code = self.proc.returncode
            self.exit_time = time.monotonic()

    def drain(self, quiet=0.2, limit=5.0):
        """Takes in output until nothing has come for `quiet` seconds."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            before = (len(self.caller.raw), len(self.sysop.raw))
            self.pump(quiet)
            if (len(self.caller.raw), len(self.sysop.raw)) == before:
                return

    def wait_until(self, predicate, what, timeout=10.0):
        end = time.monotonic() + timeout
        while True:
            if predicate():
                return
            if time.monotonic() > end:
                self.fail(f"timed out waiting for {what}")
            self.pump(0.05)

    def wait_exit(self, timeout=10.0):
        end = time.monotonic() + timeout
        while self.exit_code is None:
            if time.monotonic() > end:
                self.fail("the door did not end")
            self.pump(0.05)
        self.drain(quiet=0.1, limit=2.0)
        return self.exit_code

    def screens_agree(self):
        """Rows 1 to 24 of the caller's screen and of the sysop's, in text
        and color (blank cells only by their background)."""
        for row in range(1, 25):
            if self.caller.row(row) != self.sysop.row(row):
                return False
            for col in range(1, 81):
                a = self.caller.cell(col, row)
                b = self.sysop.cell(col, row)
                ca, cb = _color(a), _color(b)
                if a.data.strip():
                    if ca != cb:
                        return False
                elif ca[2] != cb[2]:
                    return False
        return True

    def expect_screens_agree(self, timeout=3.0):
        self.wait_until(self.screens_agree, "the caller's and the sysop's screens to agree",
                        timeout)

    # -- acting -------------------------------------------------------------

    def send(self, keys):
        if isinstance(keys, str):
            keys = keys.encode("ascii")
        if self.caller_sock is not None:
            self.caller_sock.sendall(keys)
        else:
            os.write(self.caller_fd, keys)

    def sysop_keys(self, keys):
        os.write(self.sysop_master, keys)

    def drop_caller(self):
        """The caller hangs up: the BBS's end of the line goes away."""
        if self.caller_sock is not None:
            self.caller_sock.close()
            self.caller_sock = None
        else:
            os.close(self.caller_fd)
        self.caller_fd = None
        self.caller_gone = True

    def expect_hang_up_ends_door(self, within=1.0):
        """The caller hangs up; the door must see the dropped carrier and end
        with 0 and "Carrier Dropped." on the sysop's screen within a second."""
        hung_up_at = time.monotonic()
        self.drop_caller()
        code = self.wait_exit(timeout=5.0)
        took = self.exit_time - hung_up_at
        self.check(code == 0, f"exit code {code} after the caller hung up")
        self.check(took < within, f"the door took {took:.2f} s to notice the hang-up")
        self.check(self.sysop.contains("Carrier Dropped."), "no \"Carrier Dropped.\"")

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def tty_settings_restored(self):
        return termios.tcgetattr(self.keep_fd) == self.tty_before

    def tty_flags_restored(self):
        """The file status flags (O_NONBLOCK) of the terminal the door was
        started on, which it shares with the BBS, are as they were."""
        return fcntl.fcntl(self.keep_fd, fcntl.F_GETFL) == self.tty_flags_before

    def line_flags_restored(self):
        """The same for the caller's socket, seen through the BBS's copy."""
        return fcntl.fcntl(self.keep_line, fcntl.F_GETFL) == self.line_flags_before

    def stderr(self):
        try:
            with open(self.stderr_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def fail(self, message):
        report = [message,
                  self.caller.dump("caller's screen"),
                  self.sysop.dump("sysop's screen") if self.sysop_master is not None else "",
                  f"exit code: {self.exit_code}",
                  "stderr:\n" + self.stderr()]
        self.kill()
        raise Failure("\n".join(report))

    def check(self, condition, message):
        if not condition:
            self.fail(message)

    def close(self):
        self.kill()
        caller_fd = self.caller_fd if self.caller_sock is None else None
        for fd in (self.sysop_master, self.keep_fd, caller_fd, self.keep_line, self.pidfd):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        if self.caller_sock is not None:
            self.caller_sock.close()
        if self.owns_dir:
            shutil.rmtree(self.dir, ignore_errors=True)
        shutil.rmtree(os.path.dirname(self.stderr_path), ignore_errors=True)


def run(test):
    """Runs one scenario function test(binary) and reports as ctest expects."""
    if len(sys.argv) != 2:
        sys.stderr.write(f"usage: {sys.argv[0]} path/to/derrikon\n")
        sys.exit(2)
    binary = sys.argv[1]
    signal.alarm(300)
    try:
        test(binary)
    except Failure as e:
        sys.stderr.write(f"FAILED: {e}\n")
        sys.exit(1)
    print("ok")
