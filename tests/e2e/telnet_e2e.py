#!/usr/bin/python3
"""A caller with a real telnet client, on a socket a board hands over.

A small board in the test accepts a TCP connection from Debian's telnet
client, which runs on a pseudo-terminal of the test's and opens the session
as it does with a board on the telnet port (its own requests included). The
board negotiates ECHO, SUPPRESS-GO-AHEAD and BINARY as boards do, writes
DOOR32.SYS (comm type 2, the socket's descriptor) and runs the door with /T.
The caller picks ANSI color, drills a well and quits; from the first clear of
the screen on, the client's screen and the sysop's agree on rows 1 to 24.
The caller then closes the terminal, and the door ends within a second with
exit code 0.

A second board hands the socket over before the client has answered: the
door gets the client's answers and requests, answers them itself, and the
game is the same.

A third board negotiates nothing (as inetd, a systemd socket or a board that
hands the socket over as it came): the door's own offer of ECHO and
SUPPRESS-GO-AHEAD puts the client in character mode, so every key reaches the
door without Enter and the client echoes nothing itself; the client's
confirmations of the offer get no answer.
"""

import fcntl
import os
import socket
import struct
import subprocess
import termios
import time

import harness
from caller import play_compared
from harness import Door, run

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY, ECHO, SGA = 0, 1, 3

# What the board asks for: it echoes and suppresses go-ahead, and both ends are 8-bit.
BOARD_WILL = {ECHO, SGA, BINARY}
BOARD_DO = {SGA, BINARY}


class TelnetCaller:
    """Debian's telnet client connected to a listening board."""

    def __init__(self, lang="C"):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        port = self.listener.getsockname()[1]
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))

        def own_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        # "-PORT": the client opens with its own requests, as on the telnet port.
        self.client = subprocess.Popen(
            ["telnet", "-c", "--", "127.0.0.1", f"-{port}"],
            stdin=slave, stdout=slave, stderr=slave, start_new_session=True,
            preexec_fn=own_terminal,
            env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "ansi", "LANG": lang,
                 "HOME": "/nonexistent"})
        os.close(slave)
        self.listener.settimeout(10.0)
        self.board, _ = self.listener.accept()
        self.listener.close()
        self.board.settimeout(None)
        self.screen_before = bytearray()  # what the client printed before the door

    def _take_screen(self):
        try:
            while True:
                data = os.read(self.master, 65536)
                if not data:
                    break
                self.screen_before += data
        except BlockingIOError:
            pass
        except OSError:
            pass

    def negotiate(self, wait_for_answers=True):
        """Asks for the board's options; with wait_for_answers, reads the
        client until it has answered them all and gone quiet, refusing what
        else it asks for, as a board does before it runs a door."""
        requests = bytes([IAC, WILL, ECHO, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, BINARY,
                          IAC, DO, BINARY])
        self.board.sendall(requests)
        if not wait_for_answers:
            return
        pending = {(DO, o) for o in BOARD_WILL} | {(WILL, o) for o in BOARD_DO}
        os.set_blocking(self.master, False)
        self.board.settimeout(0.2)
        received = bytearray()
        end = time.monotonic() + 5.0
        quiet = False
        while time.monotonic() < end and (pending or not quiet):
            self._take_screen()
            try:
                data = self.board.recv(4096)
            except socket.timeout:
                quiet = True
                continue
            if not data:
                raise AssertionError("the telnet client closed the connection")
            quiet = False
            received += data
            received = self._answer(received, pending)
        self.board.settimeout(None)
        os.set_blocking(self.master, True)
        if pending:
            raise AssertionError(f"the telnet client did not answer {sorted(pending)}")

    def _answer(self, buffer, pending):
        """Takes the complete commands off the front of buffer; the rest waits."""
        i = 0
        while i < len(buffer):
            if buffer[i] != IAC:
                i += 1  # no data is expected before the door runs
                continue
            if i + 1 >= len(buffer):
                break
            verb = buffer[i + 1]
            if verb == SB:
                end = buffer.find(bytes([IAC, SE]), i + 2)
                if end < 0:
                    break
                i = end + 2
                continue
            if verb not in (WILL, WONT, DO, DONT):
                i += 2
                continue
            if i + 2 >= len(buffer):
                break
            option = buffer[i + 2]
            i += 3
            if (verb, option) in pending:
                pending.discard((verb, option))  # the client agreed
            elif verb == DO and option not in BOARD_WILL:
                self.board.sendall(bytes([IAC, WONT, option]))
            elif verb == WILL and option not in BOARD_DO:
                self.board.sendall(bytes([IAC, DONT, option]))
            elif verb in (WONT, DONT):
                pending.discard((DO if verb == WONT else WILL, option))
        return buffer[i:]

    def close(self):
        if self.client.poll() is None:
            self.client.kill()
        self.client.wait()
        self.board.close()  # the board's copy, when the door has not run


def one_call(binary, board):
    """board: "negotiates" (and waits for the answers), "hands over early"
    (negotiates, and hands over at once) or "negotiates nothing"."""
    caller = TelnetCaller()
    door = None
    try:
        if board != "negotiates nothing":
            caller.negotiate(wait_for_answers=board == "negotiates")
        door = Door(binary, [], channel="handle", line=(caller.board, caller.master),
                    env={"DERRIKON_TRACE": "trace.txt"})
        door.args = ["/T" + door.dir, "/A"]
        door.prepare = lambda fd: harness.write_door32_sys(door.path("door32.sys"), comm_type=2,
                                                           handle=fd, alias="Oilcan")
        door.caller.feed(bytes(caller.screen_before))
        door.start()
        # ANSI color, one well, the game quit: keys without Enter.
        play_compared(door, wells=1, stop_at="play_again")

        door.expect_hang_up_ends_door()  # the caller closes the terminal: the client hangs up
        door.check(door.stderr() == "", f"standard error: {door.stderr()!r}")

        with open(door.path("trace.txt"), "rb") as f:
            trace = f.read().decode("ascii", "replace").splitlines()
        keys = [line for line in trace if " key   caller " in line]
        door.check(keys, "no caller's keys in the trace")
        door.check(not any("\\xff" in line or "\\x00" in line for line in keys),
                   "a telnet byte reached the door as a key")
        telnet = [line.split(" line  telnet ", 1)[1] for line in trace if " line  telnet " in line]
        door.check(telnet[:2] == ["spoken", "offered WILL ECHO, WILL SUPPRESS-GO-AHEAD"],
                   f"the door did not offer its side first: {telnet}")
        if board != "negotiates":
            # The client's answers and its own requests came to the door; its
            # confirmation of the offer (or of the board's request) is no request.
            for expected in ("DO ECHO, no answer", "WILL NAWS, answered DONT NAWS",
                             "WILL TERMINAL-TYPE, answered DONT TERMINAL-TYPE"):
                door.check(expected in telnet, f"no {expected!r} in the trace: {telnet}")
    finally:
        if door is not None:
            door.close()
        caller.close()


def scenario(binary):
    for board in ("negotiates", "hands over early", "negotiates nothing"):
        one_call(binary, board)


if __name__ == "__main__":
    run(scenario)
