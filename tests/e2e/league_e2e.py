#!/usr/bin/python3
"""A league of three boards on one machine, its packets carried by real mailers.

A hub (21:1/100@testnet) and two members (21:1/101 and 21:1/102), each a board
of its own: a door directory with its own copy of the program and its own
LEAGUE.CFG, and its own Debian binkd on a loopback port of its own, with its
own inbound, unsecure inbound and outbound, a session password between the hub
and each member, and the toss run by binkd's exec line as a sysop writes it.
The keys are made with --league-keygen and exchanged by putting the printed
lines into the other side's LEAGUE.CFG.

Callers play real games on every board, one board after the other; after each
game the door queues its month, the mailers carry the packets, binkd runs the
toss, and the three boards come to show the same league table in DERLEAG.TXT.
While the hub's mailer holds a member's lock, the table for that member waits in
the hub's spool and goes with the next toss. The hub's mailer is down while a
member sends: the packet waits in the member's outbound and arrives when the
hub is back, neither lost nor doubled. Packets dropped into the hub's inbound
by hand (one bit changed, a truncated one, a replay of an older one, one from a
board not in the hub's list, one signed with a member's old key, one of another
league) are refused for their reasons, moved out of the inbound, kept out of
the table and named by --league; a league file in the unsecure inbound and the
board's other mail are left alone. Last, a caller of each board sees the
bulletin's table on the league page of a game.

The configurations are those docs/league.md shows, which is checked first.
Every wait polls with a deadline; every binkd started is stopped at the end,
also when the run fails.
"""

import datetime
import os
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import zoneinfo

import harness
from caller import answer, give, next_prompt, play_game
from harness import Door, Failure, run, with_faketime

LEAGUE_ID = "testnet-drillers"
DOMAIN = "testnet"
ZONE = 21
NET = 1
HUB_NODE = 100
EXEC_MASK = "*.dlg"
LEAGUE_FILE = re.compile(r"^[0-9a-f]{8}\.dlg$")
# Seconds allowed for the mailers to carry a packet and the tosses to run, on
# a loaded machine (on an idle one it takes a few seconds).
CARRY_TIMEOUT = 90.0


def find_binkd():
    found = shutil.which("binkd", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
    if not found:
        sys.stderr.write("the league's end-to-end test needs Debian's binkd (make deps installs it)\n")
        sys.exit(1)
    return found


# binkd forks its client manager and its sessions, which outlive the first
# process. A small keeper, in a session of its own, holds the process group of
# every binkd running and kills them when the test's end of its pipe closes,
# however the test ended (even by SIGKILL).
KEEPER = """
import os, signal, sys
groups = set()
for line in sys.stdin:
    group = int(line)
    if group > 0:
        groups.add(group)
    else:
        groups.discard(-group)
for group in groups:
    try:
        os.killpg(group, signal.SIGKILL)
    except ProcessLookupError:
        pass
"""


class MailerKeeper:
    def __init__(self):
        self.proc = subprocess.Popen([sys.executable, "-c", KEEPER], stdin=subprocess.PIPE,
                                     start_new_session=True)

    def tell(self, group):
        self.proc.stdin.write(f"{group}\n".encode("ascii"))
        self.proc.stdin.flush()

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=10)


def free_ports(count):
    """Loopback ports nobody listens on now, all different."""
    socks = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            socks.append(s)
        return [s.getsockname()[1] for s in socks]
    finally:
        for s in socks:
            s.close()


def listening(port):
    """Whether a socket listens on 127.0.0.1:port, read from /proc without
    connecting (a connection would start a session in the mailer's log)."""
    want = f"0100007F:{port:04X}"
    try:
        with open("/proc/net/tcp") as f:
            next(f)
            for line in f:
                fields = line.split()
                if fields[1] == want and fields[3] == "0A":
                    return True
    except OSError:
        pass
    return False


def wait_for(predicate, what, timeout, diagnose=lambda: ""):
    end = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > end:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}\n{diagnose()}")
        time.sleep(0.1)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def write_text(path, text):
    with open(path, "w", encoding="ascii") as f:
        f.write(text)


def tail(path, lines=40):
    data = read_bytes(path)
    if data is None:
        return f"({path}: none)"
    return "\n".join(data.decode("utf-8", "replace").splitlines()[-lines:])


class Board:
    """One board: its door directory, a node directory for its callers, and
    its mailer's folders and configuration."""

    def __init__(self, root, node, name, port, binkd_path="binkd"):
        self.node = node
        self.address = f"{ZONE}:{NET}/{node}@{DOMAIN}"
        self.name = name
        self.root = root
        self.port = port
        self.door_dir = os.path.join(root, "doors", "derrikon")
        self.node_dir = os.path.join(root, "node1")
        self.inbound = os.path.join(root, "ftn", "in")
        self.unsecure = os.path.join(root, "ftn", "unsecure")
        self.temp_inbound = os.path.join(root, "ftn", "tmp")
        self.outbound = os.path.join(root, "ftn", "out", DOMAIN)
        self.binkd_cfg = os.path.join(root, "ftn", "binkd.cfg")
        self.binkd_log = os.path.join(root, "ftn", "binkd.log")
        self.binkd_out = os.path.join(root, "ftn", "binkd.out")
        self.key = os.path.join(self.door_dir, "LEAGUE.KEY")
        self.league_cfg = os.path.join(self.door_dir, "LEAGUE.CFG")
        self.program = os.path.join(self.door_dir, "derrikon")
        self.binkd_path = binkd_path
        self.binkd = None
        self.keeper = None
        self.public_key = "0" * 64

    def install(self, binary):
        """The board's folders, and its own copy of the program: LEAGUE.CFG
        is read beside the program."""
        for folder in (self.door_dir, self.node_dir, self.inbound, self.unsecure,
                       self.temp_inbound, self.outbound):
            os.makedirs(folder)
        shutil.copy2(binary, self.program)
        ins = os.path.join(os.path.dirname(binary), "DERRIKON.INS")
        if os.path.exists(ins):
            shutil.copy2(ins, os.path.join(self.door_dir, "DERRIKON.INS"))

    def path(self, name):
        return os.path.join(self.door_dir, name)

    def outbound_name(self, other):
        """The four-and-four hex digits BSO names another board's files by."""
        return f"{NET:04x}{other.node:04x}"

    # -- the mailer ---------------------------------------------------------

    def binkd_cfg_text(self, links):
        """binkd's configuration as a sysop writes it; links: (board, password)."""
        lines = [
            f"# binkd of {self.name}, {self.address}",
            f"domain {DOMAIN} {self.outbound} {ZONE}",
            f"address {self.address}",
            f"sysname {self.name.replace(' ', '_')}",
            "sysop sysop",
            "location loopback",
            "nodeinfo 115200,TCP,BINKP",
            f"log {self.binkd_log}",
            f"listen 127.0.0.1:{self.port}",
            f"inbound {self.inbound}",
            f"inbound-nonsecure {self.unsecure}",
            f"temp-inbound {self.temp_inbound}",
            f"pid-file {os.path.join(self.root, 'ftn', 'binkd.pid')}",
            "call-delay 1",
            "rescan-delay 1",
            "kill-old-bsy 43200",
        ]
        for other, password in links:
            lines.append(f"node {other.address} -md 127.0.0.1:{other.port} {password} -")
        lines.append(f'exec "{self.program} --league-toss *F" {EXEC_MASK}')
        return "\n".join(lines) + "\n"

    def start_binkd(self, env, keeper):
        with open(self.binkd_out, "ab") as out:
            self.binkd = subprocess.Popen(
                [self.binkd_path, self.binkd_cfg], cwd=self.root, env=env,
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                start_new_session=True)
        self.keeper = keeper
        keeper.tell(self.binkd.pid)
        wait_for(lambda: listening(self.port) or self.binkd.poll() is not None,
                 f"binkd of {self.address} to listen on port {self.port}", 20.0, self.diagnose)
        if self.binkd.poll() is not None:
            raise Failure(f"binkd of {self.address} ended with {self.binkd.returncode}\n"
                          + self.diagnose())

    def stop_binkd(self):
        """binkd and the sessions it forked: asked to end, then killed."""
        if self.binkd is None:
            return
        proc, self.binkd = self.binkd, None
        for signo, grace in ((signal.SIGTERM, 10.0), (signal.SIGKILL, 10.0)):
            try:
                os.killpg(proc.pid, signo)
            except ProcessLookupError:
                pass
            try:
                proc.wait(timeout=grace)
                break
            except subprocess.TimeoutExpired:
                continue
        try:
            os.killpg(proc.pid, signal.SIGKILL)  # a session binkd left behind
        except ProcessLookupError:
            pass
        self.keeper.tell(-proc.pid)
        wait_for(lambda: not listening(self.port), f"port {self.port} to be free", 10.0)

    def binkd_log_text(self):
        data = read_bytes(self.binkd_log)
        return data.decode("utf-8", "replace") if data else ""

    # -- the door -------------------------------------------------------------

    def league(self, *args, check=True, timeout=30.0):
        """The program run by the sysop from a shell elsewhere than its
        directory; its standard output and error as text."""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.root,
               "LANG": "C.UTF-8"}
        for keep in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if keep in os.environ:
                env[keep] = os.environ[keep]
        result = subprocess.run([self.program, *args], cwd=self.root, env=env,
                                stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
        out = result.stdout.decode("utf-8", "replace")
        err = result.stderr.decode("utf-8", "replace")
        if check and result.returncode != 0:
            raise Failure(f"{self.address}: derrikon {' '.join(args)} ended with "
                          f"{result.returncode}\nstdout:\n{out}\nstderr:\n{err}")
        return result.returncode, out, err

    def bulletin(self):
        data = read_bytes(self.path("DERLEAG.TXT"))
        return data.decode("cp437") if data is not None else ""

    def spooled(self):
        """What the door's spool holds: packets the mailer's lock kept back."""
        try:
            return sorted(os.listdir(self.path("DERLEAG.SPL")))
        except FileNotFoundError:
            return []

    def league_files(self, folder):
        return sorted(n for n in os.listdir(folder) if LEAGUE_FILE.match(n))

    def queued_for(self, other):
        """The league files a flow file of this board's outbound lists for
        the other board and that are still there: what waits for the mailer."""
        found = []
        stem = self.outbound_name(other)
        for flow in sorted(os.listdir(self.outbound)):
            if not (flow.startswith(stem + ".") and flow.endswith("lo")):
                continue
            data = read_bytes(os.path.join(self.outbound, flow)) or b""
            for line in data.decode("utf-8", "replace").splitlines():
                path = line.lstrip("^#~")
                if LEAGUE_FILE.match(os.path.basename(path)) and os.path.exists(path):
                    found.append(path)
        return found

    def diagnose(self):
        parts = [f"=== {self.address} ({self.name})",
                 f"door directory: {sorted(os.listdir(self.door_dir))}",
                 f"inbound: {sorted(os.listdir(self.inbound))}",
                 f"unsecure inbound: {sorted(os.listdir(self.unsecure))}",
                 f"outbound: {sorted(os.listdir(self.outbound))}",
                 f"the door's spool: {self.spooled()}",
                 f"DERLEAG.TXT:\n{self.bulletin()}",
                 f"binkd log (end):\n{tail(self.binkd_log)}",
                 f"binkd output (end):\n{tail(self.binkd_out, 10)}",
                 f"error log:\n{tail(self.path('DERERR.LOG'), 10)}"]
        return "\n".join(parts)


BOARDS = ((HUB_NODE, "hub", "Hub City BBS"), (101, "b101", "Oil Patch BBS"),
          (102, "b102", "Derrick Row BBS"))
# The session password between the hub and each member, in both binkd.cfg.
PASSWORDS = {101: "crude7oil", 102: "gusher42"}


class League:
    """The three boards, laid out under top (each in a folder of its own)
    with the mailers on the given ports, and the scores placed so far."""

    def __init__(self, top, ports, binkd_path="binkd"):
        self.boards = [Board(os.path.join(top, folder), node, name, port, binkd_path)
                       for (node, folder, name), port in zip(BOARDS, ports)]
        self.hub, self.members = self.boards[0], self.boards[1:]
        self.scores = []  # (caller, board's name, amount) of every score placed
        self.keeper = None
        self.mailer_env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
                           "HOME": top}
        for keep in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if keep in os.environ:
                self.mailer_env[keep] = os.environ[keep]

    def diagnose(self):
        return "\n".join(b.diagnose() for b in self.boards)

    def check(self, condition, message):
        if not condition:
            raise Failure(f"{message}\n{self.diagnose()}")

    # -- the configurations ---------------------------------------------------

    def league_cfg_text(self, board, keys=True):
        """LEAGUE.CFG as the sysop writes it; without keys, the first one,
        enough for --league-keygen."""
        role = "the hub" if board is self.hub else "a member"
        lines = [f"; LEAGUE.CFG of {board.name}, {role} of the league",
                 f"League {LEAGUE_ID}",
                 f"Address {board.address}",
                 f"Board {board.name}",
                 f"Hub {self.hub.address}",
                 f"Outbound {board.outbound}",
                 f"Inbound {board.inbound}",
                 f"Key {board.key}"]
        if keys and board is self.hub:
            lines.append("; the members: address, public key, name")
            lines += [f"Member {m.address} {m.public_key} {m.name}" for m in self.members]
        elif keys:
            lines.append(f"HubKey {self.hub.public_key}")
        return "\n".join(lines) + "\n"

    def binkd_cfg_text(self, board):
        if board is self.hub:
            return board.binkd_cfg_text([(m, PASSWORDS[m.node]) for m in self.members])
        return board.binkd_cfg_text([(self.hub, PASSWORDS[board.node])])

    # -- setting up -------------------------------------------------------

    def install(self, binary):
        for board in self.boards:
            board.install(binary)

    def make_keys(self):
        """Each board makes its key pair; the public key printed is the line
        for the other side's LEAGUE.CFG."""
        for board in self.boards:
            write_text(board.league_cfg, self.league_cfg_text(board, keys=False))
            _, out, _ = board.league("--league-keygen")
            keys = re.findall(r"\b[0-9a-f]{64}\b", out)
            self.check(len(keys) == 1 and out.strip() == keys[0],
                       f"{board.address}: --league-keygen printed {out!r}")
            board.public_key = keys[0]
            mode = stat.S_IMODE(os.stat(board.key).st_mode)
            self.check(mode == 0o600, f"{board.address}: the secret key's mode is {oct(mode)}")
            secret = read_bytes(board.key)
            code, _, err = board.league("--league-keygen", check=False)
            self.check(code != 0 and read_bytes(board.key) == secret,
                       f"{board.address}: a second --league-keygen made a new key ({code}, {err!r})")
        for board in self.boards:
            write_text(board.league_cfg, self.league_cfg_text(board))

    def start_mailers(self):
        self.keeper = MailerKeeper()
        for board in self.boards:
            write_text(board.binkd_cfg, self.binkd_cfg_text(board))
            board.start_binkd(self.mailer_env, self.keeper)

    def stop_mailers(self):
        for board in self.boards:
            try:
                board.stop_binkd()
            except Failure:
                pass
        if self.keeper is not None:
            self.keeper.close()

    # -- callers --------------------------------------------------------------

    def play(self, board, caller, seed, clock=None):
        """A caller plays a whole game on the board (under the board's clock:
        more variables for the door's environment); the score placed in the
        board's hall of fame is noted."""
        harness.write_door_sys(os.path.join(board.node_dir, "DOOR.SYS"), name=caller)
        door = Door(None, [f"/S{board.node_dir}", "/A"], installed=board.door_dir, seed=seed,
                    env={"BKIBBS": board.name, **(clock or {})})
        try:
            door.start()
            seen = play_game(door)
            door.check(door.exit_code == 0, f"the game ended with {door.exit_code}")
            door.check("league" in seen, f"no league page was offered: {seen}")
        finally:
            door.close()
        amount = hall_of_fame_amount(board, caller)
        self.check(amount is not None, f"{caller}'s score is not in {board.address}'s hall of fame")
        self.scores.append((caller, board.name, amount))
        return amount

    def view_league_page(self, board, caller):
        """A caller quits at the first move (no score, so nothing to send)
        and reads the league page after the hall of fame: its rows."""
        harness.write_door_sys(os.path.join(board.node_dir, "DOOR.SYS"), name=caller)
        door = Door(None, [f"/S{board.node_dir}", "/A"], installed=board.door_dir,
                    env={"BKIBBS": board.name})
        page = None
        try:
            door.start()
            seen = []
            while True:
                prompt = next_prompt(door, ended="the door ended before the goodbye")
                if seen and seen[-1] == "league":
                    page = page_this_month(door.caller.rows())
                seen.append(prompt)
                give(door, prompt, "q" if prompt == "move" else answer(door, prompt))
                if prompt == "goodbye":
                    break
            door.wait_exit()
            door.check(door.exit_code == 0, f"the viewing game ended with {door.exit_code}")
            door.check("league" in seen, f"no league page was offered: {seen}")
        finally:
            door.close()
        return page

    # -- what the boards show -------------------------------------------------

    def agreed(self):
        """The three bulletins are the same, and this month's list of each
        holds every score placed, once, with its board and amount."""
        bulletins = [b.bulletin() for b in self.boards]
        if len(set(bulletins)) != 1:
            return False
        return self.lists_every_score(this_month(bulletins[0]))

    def lists_every_score(self, rows):
        for caller, board_name, amount in self.scores:
            mine = [r for r in rows if caller in r and board_name in r and shows_amount(r, amount)]
            if len(mine) != 1:
                return False
        return len(rows) == len(self.scores)


def this_month(bulletin, heading="This Month's Top Twenty"):
    """The rows of this month's list of a DERLEAG.TXT (or of another)."""
    rows, inside = [], False
    for line in bulletin.splitlines():
        if heading in line:
            inside = True
        elif inside and line.strip():
            rows.append(line.rstrip())
        elif inside:
            break
    return rows


def page_this_month(screen_rows):
    """This month's rows of the league page as the caller's screen shows it,
    without their ranks."""
    rows, inside = [], False
    for line in screen_rows:
        if line.startswith("Rank") and "Driller" in line:
            inside = True
        elif inside and line.strip():
            rows.append(line[5:].rstrip())
        elif inside:
            break
    return rows


def shows_amount(row, amount):
    return str(amount) in row or f"{amount:,}" in row


def hall_of_fame_amount(board, caller, with_month=False):
    """The caller's amount in this month's list of the board's DERRBBS.DAT
    (with the month it is dated in)."""
    data = read_bytes(board.path("DERRBBS.DAT"))
    if not data:
        return None
    for slot in range(20):
        entry = data[slot * 51:(slot + 1) * 51]
        name = entry[1:1 + entry[0]].decode("cp437")
        amount = int.from_bytes(entry[41:45], "little", signed=True)
        month = int.from_bytes(entry[45:47], "little")
        if name == caller and amount > 0:
            return (amount, month) if with_month else amount
    return None


SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SETUP_DOC = os.path.join(SOURCE_DIR, "docs", "league.md")
DOC_PORTS = (24600, 24601, 24602)


def setting_lines(text):
    """A configuration's settings: no comments, no blank lines, and any key
    (64 hex digits) as KEY."""
    lines = []
    for line in text.splitlines():
        line = line.strip()
        if line and not line.startswith((";", "#")):
            lines.append(re.sub(r"\b[0-9a-f]{64}\b", "KEY", line))
    return tuple(lines)


def doc_blocks():
    """The settings of every indented block of docs/league.md."""
    blocks, block = [], []
    with open(SETUP_DOC, encoding="utf-8") as f:
        for line in f.read().splitlines() + [""]:
            if line.startswith("    ") or (block and not line.strip()):
                block.append(line[4:])
            elif block:
                blocks.append(setting_lines("\n".join(block)))
                block = []
    return blocks


def check_setup_doc():
    """docs/league.md shows the very lines this test gives the boards, for
    the same boards laid out under /srv."""
    paper = League("/srv", DOC_PORTS)
    blocks = doc_blocks()
    for board in paper.boards[:2]:
        for what, text in (("LEAGUE.CFG", paper.league_cfg_text(board)),
                           ("binkd.cfg", paper.binkd_cfg_text(board))):
            if setting_lines(text) not in blocks:
                raise Failure(f"docs/league.md does not show {board.name}'s {what} as this test "
                              f"writes it:\n{text}")


def quiet(league):
    """Nothing of the league's is queued or waits in an inbound, and the
    boards agree."""
    for board in league.boards:
        if board.league_files(board.inbound) or board.spooled():
            return False
        for other in league.boards:
            if other is not board and board.queued_for(other):
                return False
    return league.agreed()


def wait_quiet(league, what):
    wait_for(lambda: quiet(league), what, CARRY_TIMEOUT, league.diagnose)


def hub_down_while_member_sends(league, member):
    """The hub's mailer is down when a member's game ends: the packet waits in
    the member's outbound through the member's failed calls, and reaches the
    hub once its mailer is back. Returns a copy of the packet."""
    hub = league.hub
    hub.stop_binkd()
    log_mark = len(member.binkd_log_text())
    league.play(member, "Dora Quist", "7")
    wait_for(lambda: member.queued_for(hub),
             "the member's packet in its outbound", 20.0, league.diagnose)
    wait_for(lambda: f"connection to {hub.address} failed" in member.binkd_log_text()[log_mark:],
             "the member's mailer to call the hub in vain", 30.0, league.diagnose)
    waiting = member.queued_for(hub)
    league.check(waiting, "the packet left the outbound while the hub was down")
    packet = read_bytes(waiting[0])
    _, status, _ = member.league("--league")
    league.check(re.search(rf"\b1 packets? for {re.escape(hub.address)}", status),
                 f"--league does not show the packet waiting for the hub:\n{status}")
    league.check("Dora Quist" not in hub.bulletin(), "the hub has a score it cannot have received")
    hub.start_binkd(league.mailer_env, league.keeper)
    wait_quiet(league, "the waiting packet to arrive once the hub's mailer is back")
    return packet


def table_sent_to(league, member):
    """The sequence of the last table the hub queued to the member, and the
    one the member last took, as each board's --league gives them."""
    _, hub_status, _ = league.hub.league("--league")
    _, member_status, _ = member.league("--league")
    sent = re.search(rf"^  {re.escape(member.address)} .*table sent .*\(sequence (\d+)\)",
                     hub_status, re.M)
    taken = re.search(r"^The hub's table: .*sequence (\d+)", member_status, re.M)
    return (sent and sent.group(1)), (taken and taken.group(1))


def mailer_holds_the_lock(league):
    """While the hub's mailer holds a member's lock (as in a session with
    it), the table for that member waits in the hub's spool and the other
    member's goes; the next toss, as cron runs it, sends the one kept back."""
    hub, member, other = league.hub, league.members[0], league.members[1]
    busy = os.path.join(hub.outbound, hub.outbound_name(member) + ".bsy")
    with open(busy, "x", encoding="ascii"):
        pass  # made as binkd makes it: created exclusively
    try:
        hub.league("--league-send")
        league.check(hub.spooled(), "the hub queued a table under the mailer's lock")
        league.check(not hub.queued_for(member), "a table was listed under the mailer's lock")
        wait_for(lambda: not hub.queued_for(other) and not other.league_files(other.inbound),
                 "the other member's table to go", CARRY_TIMEOUT, league.diagnose)
    finally:
        os.remove(busy)
    hub.league("--league-toss")
    wait_quiet(league, "the table kept back to go with the next toss")
    sent, taken = table_sent_to(league, member)
    league.check(sent is not None and sent == taken,
                 f"the member took table {taken}, the hub sent {sent}")


def forged_packet(league, root, binary, node, league_id=LEAGUE_ID, key_of=None):
    """A packet made by the real program on a board of the test's making: as
    node, of the league league_id, signed with the secret key of the board
    key_of (a key of its own when None), carrying a member's scores."""
    forger = Board(root, node, f"Forger {node}", 0)
    forger.install(binary)
    if key_of is None:
        write_text(forger.league_cfg, league.league_cfg_text(forger, keys=False))
        forger.league("--league-keygen")
    else:
        shutil.copy2(key_of.key, forger.key)
    write_text(forger.league_cfg,
               league.league_cfg_text(forger).replace(f"League {LEAGUE_ID}\n",
                                                      f"League {league_id}\n"))
    shutil.copy2(league.members[0].path("DERRBBS.DAT"), forger.path("DERRBBS.DAT"))
    forger.league("--league-send")
    made = forger.queued_for(league.hub)
    league.check(made, f"the forger {forger.address} queued no packet")
    return read_bytes(made[0])


def forged_packets(league, genuine, top, binary):
    """Packets dropped into the hub's inbound by hand, tossed as cron would
    toss them: each is refused for its reason, moved out of the inbound, kept
    out of the table and named by --league. The same bytes in the unsecure
    inbound are not touched, even when the toss is told of them."""
    hub, member = league.hub, league.members[0]
    flipped = bytearray(genuine)
    flipped[len(flipped) // 2] ^= 0x10
    rogue = forged_packet(league, os.path.join(top, "rogue"), binary, 199)
    # name in the inbound: (bytes, what --league gives as the reason)
    forged = {
        "0badb175.dlg": (bytes(flipped), "not signed"),  # one bit changed
        "0badc0de.dlg": (genuine[:len(genuine) // 2], "truncated"),
        "0bad7e9e.dlg": (genuine, "older"),  # the hub holds a newer one
        "0bad0199.dlg": (rogue, "not in the list"),
        "0bad01d0.dlg": (forged_packet(league, os.path.join(top, "oldkey"), binary, member.node),
                         "not signed"),  # the member's address, another (old) key
        "0bad1ea9.dlg": (forged_packet(league, os.path.join(top, "other"), binary, member.node,
                                       league_id="another-league", key_of=member),
                         "another league"),
    }
    before = [b.bulletin() for b in league.boards]
    for name, (data, _) in forged.items():
        with open(os.path.join(hub.inbound, name), "wb") as f:
            f.write(data)
    unsecure = os.path.join(hub.unsecure, "0bad5ec0.dlg")
    with open(unsecure, "wb") as f:
        f.write(rogue)
    hub.league("--league-toss")
    hub.league("--league-toss", unsecure)
    left = hub.league_files(hub.inbound)
    league.check(not left, f"refused packets left in the inbound: {left}")
    league.check(read_bytes(unsecure) == rogue, "the toss touched the unsecure inbound")
    league.check([b.bulletin() for b in league.boards] == before,
                 "a refused packet changed a table")
    _, status, _ = hub.league("--league")
    for name, (_, reason) in forged.items():
        named = [line for line in status.splitlines() if name in line]
        league.check(named and reason in named[0],
                     f"--league does not name {name} as refused ({reason}):\n{status}")
    league.check("0bad5ec0" not in status, f"--league names the unsecure file:\n{status}")


def midnight(league):
    """The month's end across zones, every board's clock moved by faketime to
    the same moment: the hub in Berlin, a member in New York whose caller ends
    a game just before its own midnight, six hours after the hub's, the other
    member in UTC. The score counts for the month the hub has just left, and
    every board ends with the hub's new month and the same table."""
    hub, member, other = league.boards
    zones = {hub.node: "Europe/Berlin", member.node: "America/New_York", other.node: "UTC"}
    now = time.time()
    local = datetime.datetime.fromtimestamp(now, zoneinfo.ZoneInfo(zones[member.node]))
    next_first = (local.replace(day=28) + datetime.timedelta(days=4)).replace(
        day=1, hour=0, minute=0, second=0, microsecond=0)
    offset = max(0, int(next_first.timestamp() - 40 - now))

    def clock(board):
        return with_faketime({"TZ": zones[board.node],
                              "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "")}, f"+{offset}")

    for board in league.boards:
        board.stop_binkd()
        board.start_binkd({**league.mailer_env, **clock(board)}, league.keeper)
    league.play(member, "Nell Okafor", "102", clock(member))
    amount, month = hall_of_fame_amount(member, "Nell Okafor", with_month=True)
    new_month = f"({next_first.month}/{next_first.year})"

    def turned():
        if any(b.league_files(b.inbound) or b.spooled() for b in league.boards):
            return False
        bulletins = {b.bulletin() for b in league.boards}
        return len(bulletins) == 1 and new_month in bulletins.pop()

    wait_for(turned, f"every board to show the hub's month {new_month}", CARRY_TIMEOUT,
             league.diagnose)
    bulletin = hub.bulletin()
    if month == next_first.month:
        league.check(any("Nell Okafor" in r for r in this_month(bulletin)),
                     f"the score of the member's new month is not in the table:\n{bulletin}")
    else:
        # Between equal amounts the earlier day is first: the score of the 31st beats only less.
        others = sorted((a for _, _, a in league.scores[:-1]), reverse=True)[:3]
        in_three = [r for r in this_month(bulletin, "Last Month's Top Three") if "Nell Okafor" in r]
        league.check(bool(in_three) == (len(others) < 3 or amount > others[-1]),
                     f"the score of 23:59 ({amount}) is not where it belongs:\n{bulletin}")


def scenario(binary):
    binary = os.path.abspath(binary)

    def stop(signo, _frame):
        raise Failure(f"stopped by signal {signo}")

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGALRM, stop)
    check_setup_doc()
    top = tempfile.mkdtemp(prefix="derrikon-league-")
    league = League(top, free_ports(len(BOARDS)), find_binkd())
    started = time.monotonic()
    try:
        league.install(binary)
        league.make_keys()
        hub, first, second = league.boards
        # The board's other mail arrives in the same inbound.
        mail = {os.path.join(hub.inbound, "5f3e2a10.pkt"): b"a mail packet",
                os.path.join(hub.inbound, "0123abcd.dlg.old"): b"not ours"}
        for path, data in mail.items():
            with open(path, "wb") as f:
                f.write(data)
        league.start_mailers()

        for board, caller, seed in ((first, "Anne Hollis", "1993"),
                                    (second, "Boris Tanaka", "101"),
                                    (hub, "Carla Mendes", "102")):
            league.play(board, caller, seed)
            wait_quiet(league, f"the three boards to agree after {caller}'s game")
        print(f"{time.monotonic() - started:.1f} s: the boards agree")

        mailer_holds_the_lock(league)

        held = hub_down_while_member_sends(league, second)
        print(f"{time.monotonic() - started:.1f} s: the packet that waited arrived")

        second.league("--league-send")
        wait_quiet(league, "the member's new packet to be carried and tossed")
        forged_packets(league, held, top, binary)
        for path, data in mail.items():
            league.check(read_bytes(path) == data, f"the toss touched {path}")

        # What a caller of each board sees is the table every bulletin holds.
        rows = this_month(hub.bulletin())
        for board in league.boards:
            page = league.view_league_page(board, "Evan Pike")
            league.check(page == rows, f"the league page of {board.name} shows {page}")
        league.check(quiet(league), "a caller's look at the league page changed it")

        midnight(league)
        print(f"{time.monotonic() - started:.1f} s: the month's end, across zones")
        print(f"{time.monotonic() - started:.1f} s: done")
    finally:
        league.stop_mailers()
    shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    run(scenario)
