#!/usr/bin/python3
"""derrikon --serve as a board's callers meet it: several at once, a limit,
a stop while a game runs.

Three callers of board OPB connect at once and each reaches the display-mode
menu on a node of its own; a fourth from the same address is over the limit
of one address and reads the server's line. Two of them play whole games at
the same time; each game's process is reaped when it ends (the server has no
zombie child). SIGTERM while the third plays: new connections are refused,
the game goes on to its goodbye, and then the server exits with 0, leaving no
process of the program and no node lock behind. A server listening on the
port alone is reached over IPv6 as well, and one stopped with a caller who
hangs up ends with the game. Bad arguments and a port in use are said in
words with their exit codes.
"""

import errno
import fcntl
import os
import re
import signal
import socket
import subprocess
import threading
import time

from caller import PROMPTS, play_game
from harness import Failure, run
from served import Server, ServedCaller, check_kept, handshake

SOURCE_BUSY = b"\0Too many callers from this address play here now: try again later.\r\n"


def at_menu(caller):
    caller.wait_until(lambda: caller.caller.contains(PROMPTS["menu_choice"]),
                      "the display-mode menu")


def play_together(callers):
    """Plays each caller's whole game in a thread of its own, all at once."""
    failures = []

    def play(caller):
        try:
            play_game(caller)
        except Failure as e:
            failures.append(str(e))

    threads = [threading.Thread(target=play, args=(c,)) for c in callers]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    if failures:
        raise Failure("\n".join(failures))


def refused_at_once(port, timeout=5.0):
    """Whether connections to the port are refused by the system within timeout."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
        except (ConnectionRefusedError, ConnectionResetError):
            # Reset: it reached the queue in the moment the listener closed.
            return True
        time.sleep(0.02)
    return False


def no_lock_held(server):
    """No process holds a lock of DERNODES.LCK: a whole-file lock is had at once."""
    with open(server.path("DERNODES.LCK"), "r+b") as f:
        try:
            fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as e:
            if e.errno in (errno.EAGAIN, errno.EACCES):
                return False
            raise
    return True


def several_callers_and_a_stop(binary):
    server = Server(binary)
    callers = []
    try:
        server.serve("--max-per-source", "3")
        callers = [server.call(name) for name in (b"[OPB]Anne", b"[OPB]Bert", b"[OPB]Cleo")]
        for c in callers:
            at_menu(c)
        over = server.call(b"[OPB]Dora")
        over.wait_exit()
        over.check(over.caller.raw == SOURCE_BUSY, f"the line over the limit: {over.caller.raw!r}")
        log = server.log()
        nodes = sorted(re.findall(r"127\.0\.0\.1 node (\d+): \[OPB\]", log))
        if nodes != ["1", "2", "3"]:
            raise Failure(f"each caller a node of its own: {log}")
        if "127.0.0.1 refused by the server: 3 connections from this address in use" not in log:
            raise Failure(f"the server's refusal in its log: {log}")
        server.wait_children(3)

        play_together(callers[:2])
        # Both games' processes are gone, none left a zombie.
        server.wait_children(1)
        if any(state == "Z" for _, state in server.children()):
            raise Failure(f"a zombie: {server.children()}")

        third = callers[2]
        os.kill(server.proc.pid, signal.SIGTERM)
        if not refused_at_once(server.port):
            raise Failure("the server still takes connections after SIGTERM")
        if not server.running():
            raise Failure("the server ended while a game ran:\n" + server.stderr())
        play_game(third)
        code = server.wait_exit(timeout=5.0)
        if code != 0:
            raise Failure(f"the server ended with {code}:\n" + server.stderr())
        if server.programs_left():
            raise Failure(f"processes left: {server.programs_left()}")
        if not no_lock_held(server):
            raise Failure("a node lock is held after the server ended")
        err = server.stderr()
        for words in ("signal 15: no new connections; 1 game(s) play on", "stopped"):
            if words not in err:
                raise Failure(f"{words!r} not in the server's standard error:\n{err}")
        check_kept(server, zip(callers, (b"[OPB]Anne", b"[OPB]Bert", b"[OPB]Cleo")))
    finally:
        for c in callers:
            c.close()
        server.close()


def every_address_and_a_hang_up(binary):
    server = Server(binary)
    try:
        # The port alone: IPv4 and IPv6.
        server.start(lambda port: [server.path("derrikon"), "--serve", str(port)])
        four = server.call(b"[OPB]Anne")
        six = ServedCaller(server, handshake(b"[OPB]Bert"), address=("::1", server.port))
        for c in (four, six):
            at_menu(c)
        if "::1 node" not in server.log():
            raise Failure(f"the IPv6 caller in the log: {server.log()}")
        os.kill(server.proc.pid, signal.SIGINT)
        if not refused_at_once(server.port):
            raise Failure("the server still takes connections after SIGINT")
        # The callers hang up; their games end, and with them the server.
        four.close()
        six.close()
        code = server.wait_exit(timeout=10.0)
        if code != 0:
            raise Failure(f"the server ended with {code}:\n" + server.stderr())
        if server.programs_left():
            raise Failure(f"processes left: {server.programs_left()}")
    finally:
        server.close()


def what_the_sysop_reads(binary):
    """Bad arguments end with 2, a port it cannot have with 1, each with the
    reason on standard error and nothing started."""
    server = Server(binary)
    try:
        taken = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        for args, code, words in (
                ([], 2, "--serve needs the port to listen on"),
                (["70000"], 2, "not a port (1 to 65535): 70000"),
                (["localhost:2513"], 2, "not an IPv4 address: localhost"),
                (["2513", "--max-connections", "0"], 2, "--max-connections needs a number"),
                ([f"127.0.0.1:{port}"], 1, f"cannot listen on 127.0.0.1:{port}: ")):
            done = subprocess.run([server.path("derrikon"), "--serve", *args], cwd=server.dir,
                                  env=server.env(), capture_output=True, timeout=10)
            err = done.stderr.decode("utf-8", "replace")
            if done.returncode != code or words not in err:
                raise Failure(f"--serve {args}: exit code {done.returncode}, {err!r}")
        # A board's line the door cannot use is named at the start, not only
        # in the log when the board's first caller is refused for it.
        with open(server.path("BOARDS.CFG"), "a") as f:
            f.write("Board KCB\nNodes many\n")
        done = subprocess.run([server.path("derrikon"), "--serve", f"127.0.0.1:{port}"],
                              cwd=server.dir, env=server.env(), capture_output=True, timeout=10)
        err = done.stderr.decode("utf-8", "replace")
        for words in ("BOARDS.CFG, line 7: Nodes: a number of nodes from 1 to 999",
                      "board [KCB] takes no callers until it is mended"):
            if words not in err:
                raise Failure(f"{words!r} not in what --serve says at its start: {err!r}")
        if "[OPB]" in err:
            raise Failure(f"a board without a problem named as one: {err!r}")
        taken.close()
    finally:
        server.close()


def scenario(binary):
    what_the_sysop_reads(binary)
    several_callers_and_a_stop(binary)
    every_address_and_a_hang_up(binary)


if __name__ == "__main__":
    run(scenario)
