#!/usr/bin/python3
"""A whole game through Debian's rlogin client (rsh-client) in tmux, on
derrikon --serve: the caller's terminal is tmux's pane, and rlogin sends the
handshake itself, its window size and the caller's keys.

As root, rlogin's -i sets the client user name: the caller "[OPB]Anne" of
board OPB, with the board's password as the server user name (-l), in the
RFC's order. The game ends with the goodbye, rlogin ends with the connection,
the hall of fame keeps "[OPB]Anne" (a game that ends below zero is never kept),
and the server's log names the node.
"""

import os
import shutil
import signal
import subprocess
import time

from caller import PROMPTS, play_game
from harness import Door, Failure, Screen, run
from served import Server, check_kept


class TmuxScreen:
    """What a tmux pane shows, read back with capture-pane, in the terms the
    scripted caller reads a screen in."""

    def __init__(self, tmux):
        self.tmux = tmux
        self.lines = [" " * 80] * 24
        self.cursor = (0, 0)
        self.raw = b""
        self.last = b""

    def refresh(self):
        shown = self.tmux("capture-pane", "-p")
        where = self.tmux("display-message", "-p", "#{cursor_x} #{cursor_y}")
        if shown is None or where is None:
            return False
        rows = shown.split("\n")[:24]
        self.lines = [r.ljust(80)[:80] for r in rows + [""] * (24 - len(rows))]
        x, y = where.split()
        self.cursor = (int(x), int(y))
        # What the scripted caller counts to see that an answer came: it
        # grows with every change of the picture.
        picture = (shown + where).encode("utf-8")
        if picture != self.last:
            self.last = picture
            self.raw += picture
        return True

    def row(self, n):
        return self.lines[n - 1]

    def before_cursor(self):
        x, y = self.cursor
        return self.lines[y][:x].rstrip() if y < len(self.lines) else ""

    def contains(self, text):
        return any(text in line for line in self.lines)

    def dump(self, title):
        return "\n".join([f"--- {title} ---"] + [f"{i + 1:2}|{l}|" for i, l in
                                                 enumerate(self.lines)])


class TmuxCaller(Door):
    """rlogin in a tmux session of its own (a server of its own: -L), 80 by
    24; the door's end is rlogin's, which leaves with the connection."""

    def __init__(self, server, command):
        self.server = server
        self.socket_name = f"derrikon-e2e-{os.getpid()}"
        self.proc = None
        self.exit_code = None
        self.exit_time = None
        self.sysop_master = None
        self.caller = TmuxScreen(self.tmux)
        self.sysop = Screen(80, 25, "utf-8")  # none: the server has no sysop's screen
        subprocess.run(["tmux", "-L", self.socket_name, "-f", "/dev/null", "new-session", "-d",
                        "-s", "caller", "-x", "80", "-y", "24", command],
                       check=True, timeout=10, env={**os.environ, "TERM": "xterm"})

    def tmux(self, command, *args):
        done = subprocess.run(["tmux", "-L", self.socket_name, command, "-t", "caller", *args],
                              capture_output=True, text=True, timeout=10)
        return done.stdout.rstrip("\n") if done.returncode == 0 else None

    def pump(self, timeout):
        time.sleep(timeout)
        if self.exit_code is None and not self.caller.refresh():
            self.exit_code = 0  # the session ended with rlogin
            self.exit_time = time.monotonic()

    def send(self, keys):
        if isinstance(keys, bytes):
            keys = keys.decode("ascii")
        self.tmux("send-keys", "-l", keys)

    def stderr(self):
        return self.server.stderr()

    def close(self):
        subprocess.run(["tmux", "-L", self.socket_name, "kill-server"], capture_output=True,
                       timeout=10)


def scenario(binary):
    if shutil.which("rlogin") is None or shutil.which("tmux") is None:
        raise Failure("this run needs Debian's rsh-client and tmux (make deps installs them)")
    if os.geteuid() != 0:
        raise Failure("rlogin sets the client user name (-i) only as root")
    server = Server(binary)
    caller = None
    try:
        server.serve()
        caller = TmuxCaller(server, f"rlogin -8 -E -l s3cret -p {server.port} -i '[OPB]Anne' "
                                    "127.0.0.1")
        caller.wait_until(lambda: caller.caller.contains(PROMPTS["menu_choice"]),
                          "the display-mode menu")
        play_game(caller)
        log = server.log()
        if "127.0.0.1 node 1: [OPB]Anne" not in log:
            raise Failure(f"the server's log: {log}")
        check_kept(server, [(caller, b"[OPB]Anne")])
        os.kill(server.proc.pid, signal.SIGTERM)
        if server.wait_exit(timeout=5.0) != 0:
            raise Failure("the server did not end with 0:\n" + server.stderr())
    finally:
        if caller is not None:
            caller.close()
        server.close()


if __name__ == "__main__":
    run(scenario)
