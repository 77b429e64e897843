#!/usr/bin/python3
"""A board's rlogin client on a door server: derrikon --rlogin on a loopback
TCP connection that is its standard input and output, as inetd gives it.

A caller of board OPB plays a whole game: the handshake names them as
"[OPB]Anne Hollis", the door answers one zero byte, and the client sends its
window-size message at once and again split across two writes, with an FFh
key among the caller's keys. The window sizes never reach the door as keys
(its trace lists the keys it read), FFh does, and the hall of fame and its
bulletin keep the caller as "[OPB]Anne Hollis". The log names the node.

Then each refusal: no BOARDS.CFG, an unknown board, a wrong password, an
address the board may not call from, a field too long, a control byte, a
handshake that does not arrive whole within its 10 seconds, and every node
busy. Each gets its one line after the zero byte, the connection closes, no
hall of fame is written, and the log names the peer's address and the reason.
"""

import os
import re
import socket
import subprocess
import time

from caller import PROMPTS, play_game
from harness import Door, run

BOARDS = ("Nodes 2\n"
          "Board OPB\nName Old Pine BBS\nPassword s3cret\nFrom 127.0.0.0/8 ::1\nTime 30\n"
          "Board FAR\nPassword far\nFrom 192.0.2.0/24\n"
          "Board ONE\nPassword one\nNodes 1\n")
HANDSHAKE = b"\0[OPB]Anne Hollis\0s3cret\0ansi-bbs/38400\0"
WINDOW = b"\xff\xffss\x00\x18\x00\x50\x00\x00\x00\x00"


def door_with(binary, boards, trace=None, faketime=None):
    env = {"DERRIKON_TRACE": trace} if trace else {}
    door = Door(binary, ["--rlogin"], channel="rlogin", env=env, faketime=faketime)
    if boards is not None:
        with open(door.path("BOARDS.CFG"), "w") as f:
            f.write(boards)
    return door


def log_of(door):
    path = door.path("DERSERV.LOG")
    return open(path, encoding="latin-1").read() if os.path.exists(path) else ""


def whole_game(binary):
    trace = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"rlogin-e2e-{os.getpid()}.trace")
    door = door_with(binary, BOARDS, trace=trace)
    try:
        door.start()
        door.send(HANDSHAKE + WINDOW)
        door.wait_until(lambda: door.caller.contains(PROMPTS["menu_choice"]),
                        "the display-mode menu")
        door.check(door.caller.raw.startswith(b"\0"), "the session starts with one zero byte")
        door.drain(quiet=0.15)
        # The window changes: its message in two writes, then an FFh key.
        door.send(WINDOW[:3])
        time.sleep(0.2)
        door.send(WINDOW[3:] + b"\xff")
        door.drain(quiet=0.3)
        play_game(door)
        door.check(door.exit_code == 0, f"the game ended with {door.exit_code}")
        keys = [m.group(1) for m in re.finditer(r" key +caller (\S+)$",
                                                 open(trace, encoding="latin-1").read(), re.M)]
        door.check("\\xff" in keys, f"the FFh key reached the door: {keys[:12]}")
        door.check("s" not in keys and "\\0" not in keys,
                   f"no byte of a window-size message became a key: {keys[:12]}")
        table = open(door.path("DERRBBS.DAT"), "rb").read()
        door.check(b"[OPB]Anne Hollis" in table, "the hall of fame keeps the board's tag")
        bulletin = open(door.path("DERHOF.TXT"), "rb").read()
        door.check(b"[OPB]Anne Hollis" in bulletin, "the bulletin shows the caller's board")
        door.check("127.0.0.1 node 1: [OPB]Anne Hollis" in log_of(door), log_of(door))
    finally:
        door.close()
        if os.path.exists(trace) and not os.environ.get("KEEP_TRACE"):
            os.remove(trace)


def refused(binary, boards, handshake, line, reason, faketime=None, pause=None):
    door = door_with(binary, boards, faketime=faketime)
    try:
        door.start()
        door.send(handshake)
        if pause is not None:
            time.sleep(pause)
            door.send(b"rest\0")
        door.wait_exit(timeout=15.0)
        door.check(door.exit_code == 1, f"a refusal ends with 1, not {door.exit_code}")
        door.check(door.caller.raw == b"\0" + line + b"\r\n",
                   f"the refusal's line: {door.caller.raw!r}")
        door.check(door.caller_gone, "the connection closed")
        door.check(not os.path.exists(door.path("DERRBBS.DAT")), "no hall of fame written")
        log = log_of(door)
        door.check(f"127.0.0.1 refused: {reason}" in log, log)
    finally:
        door.close()


def every_node_busy(binary):
    first = door_with(binary, BOARDS)
    try:
        first.start()
        first.send(b"\0[ONE]Anne\0one\0ansi\0")
        first.wait_until(lambda: first.caller.contains(PROMPTS["menu_choice"]),
                         "the display-mode menu")
        # The sysop's list of running doors names the node, the board and the caller.
        listing = subprocess.run([first.path("derrikon"), "--watch"], capture_output=True,
                                 env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                      "HOME": first.dir}, timeout=10).stdout.decode("latin-1")
        first.check(re.search(r"^ *1 .*\[ONE\]Anne", listing, re.M) is not None, listing)
        # The second caller of board ONE shares its directory (one server).
        second = Door(binary, ["--rlogin"], channel="rlogin", installed=first.dir)
        try:
            second.start()
            second.send(b"\0[ONE]Bert\0one\0ansi\0")
            second.wait_exit()
            second.check(second.caller.raw ==
                         b"\0All 1 nodes of board [ONE] are busy: try again later.\r\n",
                         f"the busy line: {second.caller.raw!r}")
        finally:
            second.close()
    finally:
        first.close()


def inetd_standard_error(binary):
    """inetd gives the connection as standard error too: what the door would
    say to the sysop there (the league's settings it cannot use) never
    reaches the caller."""
    door = door_with(binary, BOARDS)
    try:
        with open(door.path("LEAGUE.CFG"), "w") as f:
            f.write("Colour red\n")
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as server:
            server.bind(("127.0.0.1", 0))
            server.listen(1)
            board = socket.create_connection(server.getsockname())
            conn, _ = server.accept()
        proc = subprocess.Popen([door.path("derrikon"), "--rlogin"], cwd=door.dir,
                                stdin=conn, stdout=conn, stderr=conn, start_new_session=True,
                                env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                     "HOME": door.dir})
        conn.close()
        board.sendall(b"\0[OPB]Anne\0s3cret\0ansi\0")
        board.settimeout(10.0)
        seen = b""
        while b"display mode" not in seen:
            chunk = board.recv(65536)
            if not chunk:
                break
            seen += chunk
        board.close()
        proc.wait(timeout=10)
        door.check(b"display mode" in seen, f"the menu: {seen!r}")
        door.check(b"LEAGUE.CFG" not in seen, f"a line for the sysop reached the caller: {seen!r}")
    finally:
        door.close()


def scenario(binary):
    whole_game(binary)
    inetd_standard_error(binary)
    every_node_busy(binary)
    refused(binary, None, HANDSHAKE,
            b"This door server lists no boards yet: it takes no callers.", "no BOARDS.CFG")
    refused(binary, BOARDS, b"\0[XYZ]Anne\0s3cret\0ansi\0",
            b"This door server lists no board [XYZ].", "unknown board [XYZ]")
    refused(binary, BOARDS, b"\0[OPB]Anne\0guess\0ansi\0", b"The password is wrong.",
            "board [OPB]: wrong password")
    refused(binary, BOARDS, b"\0[FAR]Anne\0far\0ansi\0",
            b"Board [FAR] may not call this door server from this address.",
            "board [FAR]: address not allowed")
    refused(binary, BOARDS, b"\0[OPB]" + b"n" * 80 + b"\0",
            b"A field of the rlogin handshake is longer than 64 bytes.",
            "a handshake field too long")
    refused(binary, BOARDS, b"\0[OPB]An\x1bne\0s3cret\0ansi\0",
            b"A field of the rlogin handshake holds a control byte.",
            "a control byte in the handshake")
    # Ten seconds of the door's clock, run ten times as fast.
    refused(binary, BOARDS, HANDSHAKE[:12],
            b"The rlogin handshake did not arrive whole within 10 seconds.",
            "the handshake not whole in time", faketime=10, pause=1.5)


if __name__ == "__main__":
    run(scenario)
