#!/usr/bin/python3
"""The door server under a socket-activation launcher, one process a
connection, as systemd's Accept=yes socket and inetd run it.

Debian's systemd-socket-activate (no init needed) listens on a loopback port
and runs `derrikon --rlogin` for each connection with the connection as its
standard input and output (--inetd). A board's scripted client plays a whole
game; a second connection while it plays gets a node of its own, and one with
a wrong password its line. The units `make install-server` writes run the
same program line, and the inetd line in docs/server.md does too.
"""

import os
import re
import subprocess
import tempfile
import shutil

from caller import PROMPTS, play_game
from harness import Failure, run
from served import Server, check_kept

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def game_under_the_launcher(binary):
    server = Server(binary)
    callers = []
    try:
        server.socket_activate()
        anne = server.call(b"[OPB]Anne Hollis")
        callers.append(anne)
        anne.wait_until(lambda: anne.caller.contains(PROMPTS["menu_choice"]),
                        "the display-mode menu")
        anne.check(anne.caller.raw.startswith(b"\0"), "the session starts with one zero byte")
        bert = server.call(b"[OPB]Bert")
        callers.append(bert)
        bert.wait_until(lambda: bert.caller.contains(PROMPTS["menu_choice"]),
                        "the second caller's menu")
        wrong = server.call(b"[OPB]Cleo", password=b"guess")
        callers.append(wrong)
        wrong.wait_exit()
        wrong.check(wrong.caller.raw == b"\0The password is wrong.\r\n",
                    f"the refusal: {wrong.caller.raw!r}")
        play_game(anne)
        play_game(bert)
        log = server.log()
        if not re.search(r"127\.0\.0\.1 node 1: \[OPB\]Anne Hollis", log) or \
                not re.search(r"127\.0\.0\.1 node 2: \[OPB\]Bert", log):
            raise Failure(f"the log's nodes: {log}")
        check_kept(server, [(anne, b"[OPB]Anne Hollis"), (bert, b"[OPB]Bert")])
    finally:
        for c in callers:
            c.close()
        server.close()


def units_run_the_same_line(binary):
    root = tempfile.mkdtemp(prefix="derrikon-units-")
    try:
        doordir = "/srv/derrikon"
        os.makedirs(root + doordir)
        shutil.copy2(binary, root + doordir + "/derrikon")
        done = subprocess.run(["make", "-s", "--no-print-directory", "-C", SOURCE, "install-server",
                               f"DOORDIR={doordir}", f"DESTDIR={root}", "PORT=127.0.0.1:2513",
                               "MAX_CONNECTIONS=24", "MAX_PER_SOURCE=8"],
                              capture_output=True, text=True, timeout=60)
        if done.returncode != 0:
            raise Failure("make install-server failed:\n" + done.stdout + done.stderr)
        units = root + "/etc/systemd/system/"
        socket_unit = open(units + "derrikon.socket").read()
        service = open(units + "derrikon@.service").read()
        for unit in (socket_unit, service):
            if re.search(r"@[A-Z_]+@", unit):
                raise Failure(f"a value left unfilled:\n{unit}")
        for line in ("ListenStream=127.0.0.1:2513", "Accept=yes", "MaxConnections=24",
                     "MaxConnectionsPerSource=8", "TriggerLimitIntervalSec=0"):
            if line not in socket_unit.splitlines():
                raise Failure(f"{line} not in the socket unit:\n{socket_unit}")
        for line in (f"ExecStart={doordir}/derrikon --rlogin", "StandardInput=socket",
                     "User=derrikon", "NoNewPrivileges=yes", "ProtectSystem=strict",
                     f"ReadWritePaths={doordir}", "ProtectHome=yes", "PrivateTmp=yes",
                     "Environment=XDG_RUNTIME_DIR=/run/derrikon", "CollectMode=inactive-or-failed"):
            if line not in service.splitlines():
                raise Failure(f"{line} not in the service:\n{service}")
        # A door directory with a blank would change what the unit runs: refused.
        bad = subprocess.run(["make", "-s", "--no-print-directory", "-C", SOURCE,
                              "install-server", "DOORDIR=/srv/a b", f"DESTDIR={root}"],
                             capture_output=True, text=True, timeout=60)
        if bad.returncode == 0 or "DOORDIR may hold only" not in bad.stderr:
            raise Failure("a door directory with a blank was taken:\n" + bad.stderr)
        units_as_systemd_reads_them(binary)
        docs = open(os.path.join(SOURCE, "docs", "server.md")).read()
        if "login stream tcp nowait derrikon /srv/derrikon/derrikon derrikon --rlogin" not in docs:
            raise Failure("docs/server.md's inetd line does not run derrikon --rlogin")
    finally:
        shutil.rmtree(root, ignore_errors=True)


def units_as_systemd_reads_them(binary):
    """Installed as most sysops do, with no DESTDIR, into a door directory that
    exists here, so that systemd's own checker finds the program it names: it
    reads both units without a word of complaint (an unknown or misspelt
    setting is one)."""
    doordir = tempfile.mkdtemp(prefix="derrikon-units-door-")
    try:
        shutil.copy2(binary, doordir + "/derrikon")
        env = {k: v for k, v in os.environ.items() if k != "DESTDIR"}
        done = subprocess.run(["make", "-s", "--no-print-directory", "-C", SOURCE, "install-server",
                               f"DOORDIR={doordir}", f"UNITDIR={doordir}/units",
                               "PORT=127.0.0.1:2513"],
                              capture_output=True, text=True, timeout=60, env=env)
        if done.returncode != 0:
            raise Failure("make install-server without DESTDIR failed:\n" + done.stdout +
                          done.stderr)
        checked = subprocess.run(["systemd-analyze", "verify", "--man=no",
                                  "./derrikon.socket", "./derrikon@.service"],
                                 cwd=doordir + "/units", capture_output=True, text=True,
                                 timeout=60)
        if checked.returncode != 0 or checked.stdout.strip() or checked.stderr.strip():
            raise Failure("systemd-analyze verify finds fault with the units:\n" +
                          checked.stdout + checked.stderr)
    finally:
        shutil.rmtree(doordir, ignore_errors=True)


def scenario(binary):
    game_under_the_launcher(binary)
    units_run_the_same_line(binary)


if __name__ == "__main__":
    run(scenario)
