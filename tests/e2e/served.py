"""A door server as boards meet it: the program in a directory of its own with
a BOARDS.CFG, started as `derrikon --serve` or under Debian's
systemd-socket-activate, and board clients that call it over loopback TCP."""

import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

from harness import Door, Failure, Screen

BOARDS = ("Nodes 6\n"
          "Board OPB\nName Old Pine BBS\nPassword s3cret\nFrom 127.0.0.0/8 ::1\n")


def handshake(name, password=b"s3cret", terminal=b"ansi-bbs/38400"):
    """A board's handshake in the RFC's order: the tagged caller, then the password."""
    return b"\0" + name + b"\0" + password + b"\0" + terminal + b"\0"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """The door installed in a directory of its own, with boards, and the
    process that takes its connections."""

    def __init__(self, binary, boards=BOARDS):
        binary = os.path.abspath(binary)
        self.dir = tempfile.mkdtemp(prefix="derrikon-server-")
        shutil.copy2(binary, self.path("derrikon"))
        ins = os.path.join(os.path.dirname(binary), "DERRIKON.INS")
        if os.path.exists(ins):
            shutil.copy2(ins, self.path("DERRIKON.INS"))
        if boards is not None:
            with open(self.path("BOARDS.CFG"), "w") as f:
                f.write(boards)
        self.stderr_path = os.path.join(self.dir, "server.err")
        self.proc = None
        self.port = None
        self.exit_code = None

    def path(self, name):
        return os.path.join(self.dir, name)

    def env(self):
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir,
               "LANG": "C.UTF-8", "DERRIKON_SEED": "1993"}
        for keep in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if keep in os.environ:
                env[keep] = os.environ[keep]
        return env

    def start(self, command):
        """command(port) is the server's command line; a port taken meanwhile
        by someone else is tried again with another."""
        for _ in range(5):
            self.port = free_port()
            with open(self.stderr_path, "ab") as err:
                self.proc = subprocess.Popen(command(self.port), cwd=self.dir, env=self.env(),
                                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                             stderr=err, start_new_session=True)
            self.pidfd = os.pidfd_open(self.proc.pid)
            end = time.monotonic() + 5.0
            while time.monotonic() < end and self.proc.poll() is None:
                if self.listening():
                    return
                time.sleep(0.02)
            self.kill()
        raise Failure("the server did not listen:\n" + self.stderr())

    def listening(self):
        """Whether someone listens on the port: read from the kernel's tables,
        since a connection to find out would start a game."""
        for table in ("/proc/net/tcp", "/proc/net/tcp6"):
            try:
                lines = open(table).read().splitlines()[1:]
            except OSError:
                continue
            for line in lines:
                fields = line.split()
                if fields[1].endswith(f":{self.port:04X}") and fields[3] == "0A":
                    return True
        return False

    def serve(self, *extra):
        self.start(lambda port: [self.path("derrikon"), "--serve", f"127.0.0.1:{port}", *extra])

    def socket_activate(self):
        # What the inetd line and the systemd service run: the same program line.
        self.start(lambda port: ["systemd-socket-activate", "-l", f"127.0.0.1:{port}",
                                 "--accept", "--inetd", self.path("derrikon"), "--rlogin"])

    def call(self, name, **kwargs):
        return ServedCaller(self, handshake(name, **kwargs))

    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def wait_exit(self, timeout):
        ready, _, _ = select.select([self.pidfd], [], [], timeout)
        if not ready:
            raise Failure(f"the server did not end within {timeout} s:\n" + self.stderr())
        self.exit_code = self.proc.wait()
        return self.exit_code

    def children(self):
        """The server's child processes: (pid, state)."""
        found = []
        for task in os.listdir(f"/proc/{self.proc.pid}/task"):
            with open(f"/proc/{self.proc.pid}/task/{task}/children") as f:
                for pid in f.read().split():
                    try:
                        with open(f"/proc/{pid}/stat") as s:
                            found.append((int(pid), s.read().rsplit(")", 1)[1].split()[0]))
                    except OSError:
                        pass
        return found

    def wait_children(self, count, timeout=5.0):
        end = time.monotonic() + timeout
        while len(self.children()) != count:
            if time.monotonic() > end:
                raise Failure(f"the server's children: {self.children()}, not {count}")
            time.sleep(0.02)

    def programs_left(self):
        """Processes that still run this directory's program."""
        left = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.readlink(f"/proc/{pid}/exe").startswith(self.dir + "/"):
                    left.append(int(pid))
            except OSError:
                pass
        return left

    def log(self):
        path = self.path("DERSERV.LOG")
        return open(path, encoding="latin-1").read() if os.path.exists(path) else ""

    def stderr(self):
        try:
            return open(self.stderr_path, encoding="utf-8", errors="replace").read()
        except OSError:
            return ""

    def kill(self):
        if self.proc is not None and self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()

    def close(self):
        self.kill()
        for pid in self.programs_left():
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.dir, ignore_errors=True)


def check_kept(server, callers):
    """Each (caller, tagged name) that ended with a score is in the hall of
    fame under its tagged name; a game that ended below zero is never kept."""
    path = server.path("DERRBBS.DAT")
    table = open(path, "rb").read() if os.path.exists(path) else b""
    for caller, name in callers:
        below_zero = caller.caller.contains("Your final amount was -")
        if name not in table and not below_zero:
            raise Failure(f"{name!r} is not in the hall of fame:\n" +
                          caller.caller.dump("the caller's last screen"))


class ServedCaller(Door):
    """A board's rlogin client on the server's port: what the caller's
    terminal shows (a Door's caller screen, so the scripted caller plays it
    as any door). The connection's end is the door's: exit_code 0 once the
    server has closed it."""

    def __init__(self, server, hello, address=("127.0.0.1", None)):
        self.server = server
        self.caller = Screen(80, 24, "cp437", bbs=True)
        self.sysop = Screen(80, 25, "utf-8")
        self.caller_answers = True
        self.proc = None
        self.exit_code = None
        self.exit_time = None
        self.caller_gone = False
        self.sysop_master = None
        host, port = address
        self.caller_sock = socket.create_connection((host, port or server.port), timeout=5)
        self.caller_sock.settimeout(None)
        self.caller_fd = self.caller_sock.fileno()
        self.caller_sock.sendall(hello)

    def pump(self, timeout):
        if not self.caller_gone:
            ready, _, _ = select.select([self.caller_fd], [], [], timeout)
            if ready:
                self._read_caller()
        else:
            time.sleep(timeout)
        if self.caller_gone and self.exit_code is None:
            self.exit_code = 0
            self.exit_time = time.monotonic()

    def stderr(self):
        return self.server.stderr()

    def close(self):
        if self.caller_sock is not None:
            self.caller_sock.close()
            self.caller_sock = None
