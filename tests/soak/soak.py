#!/usr/bin/python3
"""Soak runs: remote games ended at random moments by a hang-up or a signal.

Each run starts the real door as a BBS does (tests/e2e/harness.py), with the
caller on a socket (a socket pair, or a TCP connection that speaks telnet) or
on a cooked pseudo-terminal, and plays a scripted game: the display menu, the
title, moves, reports, drilling, now and then the map, the well list, the time
left or the instructions, a quit, the hall of fame, another game. At a random
moment (0-3 s after the start, or a few milliseconds after a random key) the
run is ended: the caller hangs up, or the door gets SIGHUP, SIGTERM or SIGINT.
In some runs the caller stops reading first, on a line with small buffers, and
goes on pressing keys blindly, as a caller whose screen froze.

Every run must end within 1.5 s of its ender, with the documented exit code
(0 for a hang-up and SIGHUP, 128 + the signal for SIGTERM and SIGINT), leave
the sysop's terminal in its settings and file status flags, back on the main
screen with the cursor shown, give the caller's descriptor back with the
flags (and, on a terminal, the settings) it had, keep the hall-of-fame files
whole, and leave no file the door does not own in its directory.

    soak.py DERRIKON [--runs N] [--seed S]   N runs of each kind (socket, pty)
    soak.py DERRIKON --run ID [--run ID ...] the runs named (socket:SIGTERM:123)
    soak.py DERRIKON --fixed                 the fixed runs that `make test` runs

A run's ID holds everything it depends on: run it alone with --run to replay it.
"""

import argparse
import datetime
import os
import random
import signal
import socket
import struct
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

import harness  # noqa: E402
from caller import ANSWERS, at_prompt, prospects  # noqa: E402

KINDS = ("socket", "pty")
ENDERS = ("hangup", "SIGHUP", "SIGTERM", "SIGINT")
EXPECTED_CODE = {"hangup": 0, "SIGHUP": 0, "SIGTERM": 128 + signal.SIGTERM,
                 "SIGINT": 128 + signal.SIGINT}
# What a caller who cannot see the screen any more presses: answers to most
# prompts, and the map, the well list and the instructions, which fill the line.
BLIND_KEYS = (" ", "y", "n", "m", "w", "i", "1a", "5g", "9o")
END_LIMIT = 1.5  # seconds from the ender to the door's end
STILL = 0.03  # the caller answers a prompt once the screen has been still this long

# The door's own files; anything else in its directory was left behind.
DOOR_FILES = {"derrikon", "DERRIKON.INS", "DOOR.SYS", "DERRBBS.DAT", "DERRBBS.LCK", "DERHOF.TXT",
              "DERHOF.HTM"}

# The runs `make test` makes: each ender on each kind, ending during the
# start-up, at the display menu, in the game, and at the goodbye after the
# hall of fame was written, three of them on a caller who stopped reading (on
# the sockets with the door's buffers full, so that the end waits out its drain).
FIXED_RUNS = (
    "socket:SIGTERM:22",  # unix socket, stalled at the display menu
    "socket:SIGHUP:44",  # telnet on TCP, stalled in the game
    "socket:hangup:41",  # telnet on TCP, at the goodbye
    "socket:SIGINT:53",  # unix socket, at the goodbye, the hall of fame new
    "pty:SIGTERM:181",  # in the game
    "pty:SIGINT:71",  # stalled at the title
    "pty:hangup:467",  # in the game
    "pty:SIGHUP:43",  # in the game
    "socket:SIGTERM:117",  # during the start-up
    "pty:SIGHUP:475",  # at the start-up's first moment
)

LEAVE_SCREEN = b"\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l"
ENTER_SCREEN = b"\x1b[?1049h"


class Plan:
    """What a run does, all drawn from its seed."""

    def __init__(self, run_id):
        kind, ender, seed = run_id.split(":")
        if kind not in KINDS or ender not in ENDERS:
            raise ValueError(f"not a run: {run_id}")
        self.id = run_id
        self.kind = kind
        self.ender = ender
        rng = random.Random(int(seed))
        self.line = rng.choice(("unix", "tcp")) if kind == "socket" else "pty"
        self.moment = rng.choice(("time", "key"))
        self.delay = rng.uniform(0.0, 3.0)  # after the start, for "time"
        self.key = rng.randint(1, 90)  # the key after which, for "key"
        self.after_key = rng.uniform(0.001, 0.020)
        # A caller who stops reading before the end; on a socket, its buffers are small.
        self.stalled = rng.random() < 0.25
        self.stall_for = rng.uniform(0.1, 1.0)
        self.small_buffers = self.line != "pty" and (self.stalled or rng.random() < 0.3)
        self.door_seed = str(rng.randint(1, 999999))
        self.hall_of_fame = rng.choice(("none", "this month", "last month"))
        self.entries = rng.randint(1, 24)
        self.play_again = rng.random() < 0.3
        self.extras = rng.random() * 0.3  # how often a move is M, W, T or I
        self.quit_after = rng.randint(1, 10) if rng.random() < 0.3 else None
        self.game_rng = random.Random(rng.getrandbits(32))
        # Some of the timed ends come during the start-up: within 50 ms.
        if rng.random() < 0.15 and self.moment == "time":
            self.delay /= 60
        # Some boards hand their socket over non-blocking: it must come back so.
        self.nonblocking_line = self.kind == "socket" and rng.random() < 0.3

    def describe(self):
        moment = (f"{self.delay:.3f} s after the start" if self.moment == "time"
                  else f"{self.after_key * 1000:.0f} ms after key {self.key}")
        extra = ", the caller stalled" if self.stalled else ""
        if self.nonblocking_line:
            extra += ", handed over non-blocking"
        return f"{self.line} line, {self.ender} {moment}{extra}"


# -- the hall of fame's files --------------------------------------------------

ENTRY = struct.Struct("<B40siHHH")
SLOTS = 24


def encode_table(entries):
    """The 1,224-byte table: (name, amount, (month, day, year)) per slot."""
    out = b""
    for name, amount, (month, day, year) in entries:
        raw = name.encode("ascii")
        out += ENTRY.pack(len(raw), raw.ljust(40, b"\0"), amount, month, day, year)
    return out


def decode_table(data):
    return [ENTRY.unpack_from(data, i * ENTRY.size) for i in range(SLOTS)]


def plant_hall_of_fame(door, plan):
    """A table from earlier calls: this month's, or last month's (a month
    change is then due when the game ends), with a few scores."""
    if plan.hall_of_fame == "none":
        return
    rng = random.Random(plan.door_seed)
    today = datetime.date.today()
    date = today if plan.hall_of_fame == "this month" else today.replace(day=1) - \
        datetime.timedelta(days=1)
    when = (date.month, date.day, date.year)
    amounts = sorted((rng.randint(1000, 3000000) for _ in range(min(plan.entries, 20))),
                     reverse=True)
    slots = [(f"Caller {i + 1}", a, when) for i, a in enumerate(amounts)]
    slots += [("", 0, when)] * (20 - len(slots))
    slots += [(f"Old {i + 1}", 5000000 - i, (1, 5, 2020)) for i in range(3)]
    slots += [("Old 1", 5000000, (1, 5, 2020))]
    with open(door.path("DERRBBS.DAT"), "wb") as f:
        f.write(encode_table(slots))


def check_hall_of_fame(door, problems):
    data_path, text_path = door.path("DERRBBS.DAT"), door.path("DERHOF.TXT")
    table = None
    if os.path.exists(data_path):
        with open(data_path, "rb") as f:
            data = f.read()
        if len(data) != SLOTS * ENTRY.size:
            problems.append(f"DERRBBS.DAT is {len(data)} bytes, not {SLOTS * ENTRY.size}")
        else:
            table = decode_table(data)
            for i, (length, name, amount, month, day, year) in enumerate(table, 1):
                if length > 40 or not 1 <= month <= 12 or not 1 <= day <= 31 or year < 1980:
                    problems.append(f"DERRBBS.DAT: slot {i} is damaged: "
                                    f"{(length, name[:length], amount, month, day, year)}")
                    break
            scores = [slot[2] for slot in table[:20] if slot[2] != 0]
            if scores != sorted(scores, reverse=True):
                problems.append(f"DERRBBS.DAT: this month's scores out of order: {scores}")
    if os.path.exists(text_path):
        with open(text_path, "rb") as f:
            text = f.read()
        lines = text.split(b"\r\n")
        if not text.endswith(b"\r\n") or any(b"\r" in ln or b"\n" in ln for ln in lines):
            problems.append(f"DERHOF.TXT is not whole CR LF lines: {text[-80:]!r}")
        elif b"Hall Of Fame" not in lines[0]:
            problems.append(f"DERHOF.TXT does not start with its heading: {lines[0]!r}")
        elif table is not None:
            # The bulletin lists this month's top ten of the table it was
            # written with, and the table's top ten change only with it.
            heading = [i for i, ln in enumerate(lines) if b"This Month's Top" in ln]
            listed = sum(1 for slot in table[:10] if slot[2] > 0)
            top = [ln for ln in lines[heading[-1] + 1:] if ln] if heading else None
            if top is None or len(top) != listed:
                problems.append(f"DERHOF.TXT lists {top} as this month's top ten, the table "
                                f"{listed} scores")
    page_path = door.path("DERHOF.HTM")
    if os.path.exists(page_path):
        # Replaced whole, like the bulletin: a web server never finds half a page.
        with open(page_path, "rb") as f:
            page = f.read()
        if not page.startswith(b"<!DOCTYPE html>\n") or not page.endswith(b"</html>\n"):
            problems.append(f"DERHOF.HTM is not a whole page: {page[-80:]!r}")


# -- one run -------------------------------------------------------------------


def make_door(binary, plan):
    args = ["/S", "/A"] if plan.play_again else ["/S"]
    env = {}
    if plan.kind == "pty":
        door = harness.Door(binary, args, channel="stdio", seed=plan.door_seed, env=env)
        return door
    if plan.line == "unix":
        door_end, caller_end = socket.socketpair()
    else:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        caller_end = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if plan.small_buffers:
            caller_end.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 2048)
        caller_end.connect(listener.getsockname())
        door_end, _ = listener.accept()
        listener.close()
    if plan.small_buffers:
        door_end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
    if plan.nonblocking_line:
        door_end.setblocking(False)
    door = harness.Door(binary, args, channel="socket", seed=plan.door_seed, env=env,
                        line=(door_end, caller_end.detach()))
    door.door_end_socket = door_end  # closed by the harness once handed over
    return door


def choose_keys(door, plan, prompt, state):
    rng = plan.game_rng
    if prompt == "move":
        if plan.quit_after is not None and state["wells"] >= plan.quit_after:
            return "q"
        if rng.random() < plan.extras:
            return rng.choice("MWTI")
        sites = prospects(door.caller)
        if not sites:
            return "q"
        row, col = rng.choice(sites)
        state["wells"] += 1
        return row + col.lower()
    if prompt == "title":
        return "I" if rng.random() < plan.extras else " "
    if prompt == "play_again":
        if not state["again"] and rng.random() < 0.5:
            state["again"] = True
            state["wells"] = 0
            return "Y"
        return "N"
    if prompt == "continue_game":
        return " "
    if prompt == "menu":
        return rng.choice("12")  # ANSI color or ANSI monochrome
    return ANSWERS[prompt]


def prompt_of(door):
    return at_prompt(door, extra=["continue_game"])


def catches_signals(pid):
    """True once the process catches SIGHUP, SIGTERM and SIGINT."""
    wanted = sum(1 << (sig - 1) for sig in (signal.SIGHUP, signal.SIGTERM, signal.SIGINT))
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return int(line.split()[1], 16) & wanted == wanted
    except OSError:
        pass
    return False


def wait_until_running(door):
    """The moment the door's own code runs, which it shows by catching the
    signals, its first act. Until then (the dynamic loader and the run-time's
    start-up, several milliseconds) a signal ends the door by its default
    action before it has changed anything, as it would any program; the
    ending moments count from here."""
    deadline = time.monotonic() + 5.0
    while not catches_signals(door.proc.pid):
        if door.proc.poll() is not None:
            break
        if time.monotonic() > deadline:
            door.fail("the door did not catch the termination signals within 5 s")
        time.sleep(0.0002)
    return time.monotonic()


def end(door, plan):
    if plan.ender == "hangup":
        if plan.kind == "pty":
            # The terminal's hang-up: its master side closes.
            os.close(door.caller_fd)
            door.caller_fd = None
            door.caller_gone = True
        else:
            door.drop_caller()
    else:
        door.proc.send_signal(getattr(signal, plan.ender))


def play_until_the_end(door, plan):
    """Plays the scripted game until the ender's moment and ends the run
    there. Returns the time the ender was given, or None when the door ended
    before it."""
    state = {"wells": 0, "again": False}
    last_prompt = None
    fire_at = door.running + plan.delay if plan.moment == "time" else None
    stalled = False
    next_blind_key = 0.0
    keys = 0
    answered_at = -1
    last_byte = time.monotonic()
    seen_prompt_at = time.monotonic()
    while True:
        now = time.monotonic()
        if fire_at is not None and now >= fire_at:
            if plan.stalled and not stalled:
                # The caller's side stops reading; the end comes a little later.
                stalled = True
                door.caller_gone = True
                fire_at = now + plan.stall_for
                continue
            fired = time.monotonic()
            end(door, plan)
            door.progress = f"{keys} keys, at {last_prompt!r}"
            return fired
        wait = 0.01 if fire_at is None else max(0.0, min(0.01, fire_at - now))
        before = len(door.caller.raw)
        door.pump(wait)
        if door.exit_code is not None:
            door.progress = f"{keys} keys, at {last_prompt!r}"
            return None
        if len(door.caller.raw) != before:
            last_byte = time.monotonic()
            continue
        if stalled and time.monotonic() >= next_blind_key:
            # A frozen screen, and a caller who goes on pressing keys.
            door.send(plan.game_rng.choice(BLIND_KEYS))
            next_blind_key = time.monotonic() + plan.game_rng.uniform(0.01, 0.05)
        if stalled or len(door.caller.raw) == answered_at:
            if time.monotonic() - seen_prompt_at > 10 and not stalled and fire_at is None:
                door.fail("the scripted game got stuck")
            continue
        if time.monotonic() - last_byte < STILL:
            continue
        prompt = prompt_of(door)
        if prompt is None:
            if time.monotonic() - last_byte > 10:
                door.fail("no prompt the caller knows")
            continue
        seen_prompt_at = time.monotonic()
        last_prompt = prompt
        if prompt == "goodbye":
            # The caller stays at the goodbye: the ender comes here at the latest.
            answered_at = len(door.caller.raw)
            if fire_at is None:
                fire_at = time.monotonic() + plan.after_key
            continue
        answered_at = len(door.caller.raw)
        door.send(choose_keys(door, plan, prompt, state))
        keys += 1
        if plan.moment == "key" and keys == plan.key:
            fire_at = time.monotonic() + plan.after_key


def collect_the_rest(door):
    """What the door wrote before it ended, taken in without waiting."""
    for _ in range(100):
        before = (len(door.caller.raw), len(door.sysop.raw))
        door.pump(0)
        if (len(door.caller.raw), len(door.sysop.raw)) == before:
            return


class Result:
    def __init__(self):
        self.outcome = "failed"  # the ender, or "ended first" when the door ended before it
        self.took = None  # seconds from the ender to the door's end
        self.progress = ""  # how far the game had come
        self.problems = []


def run_once(binary, plan):
    door = make_door(binary, plan)
    result = Result()
    problems = result.problems
    try:
        harness.write_door_sys(door.path("DOOR.SYS"), port="COM1:", minutes=60)
        plant_hall_of_fame(door, plan)
        door.start()
        door.running = wait_until_running(door)
        fired = play_until_the_end(door, plan)
        result.progress = door.progress
        deadline = time.monotonic() + 5.0
        while door.exit_code is None and time.monotonic() < deadline:
            door.pump(0.05)
        if door.exit_code is None:
            result.outcome = "hung"
            problems.append("the door did not end within 5 s of the " + plan.ender)
            door.kill()
            return result
        collect_the_rest(door)
        result.outcome = plan.ender if fired is not None else "ended first"
        result.took = None if fired is None else door.exit_time - fired
        expected = 0 if fired is None else EXPECTED_CODE[plan.ender]
        if door.exit_code != expected:
            problems.append(f"exit code {door.exit_code}, not {expected}")
        if result.took is not None and result.took > END_LIMIT:
            problems.append(f"the door took {result.took:.3f} s to end")
        check_terminals(door, plan, problems)
        check_directory(door, problems)
        check_hall_of_fame(door, problems)
        if problems:
            problems.append("stderr: " + door.stderr().strip())
    except harness.Failure as e:
        problems.append(str(e))
    finally:
        door.close()
    return result


def check_terminals(door, plan, problems):
    # The terminal whose master the caller closed is hung up for good: its
    # settings cannot be read any more (nor put back), its flags still can.
    hung_up = plan.kind == "pty" and plan.ender == "hangup"
    if not hung_up and not door.tty_settings_restored():
        which = "the caller's terminal" if plan.kind == "pty" else "the sysop's terminal"
        problems.append(f"{which}: settings not restored: "
                        f"{termios.tcgetattr(door.keep_fd)} != {door.tty_before}")
    if not door.tty_flags_restored():
        problems.append("the terminal's file status flags were not given back")
    if plan.kind == "socket":
        if not door.line_flags_restored():
            problems.append("the caller's socket's file status flags were not given back")
        raw = bytes(door.sysop.raw)
        if ENTER_SCREEN in raw and raw.rfind(LEAVE_SCREEN) < raw.rfind(ENTER_SCREEN):
            problems.append(f"the sysop's screen was not left: it ends {raw[-60:]!r}")


def check_directory(door, problems):
    left = sorted(set(os.listdir(door.dir)) - DOOR_FILES)
    if left:
        problems.append(f"left in the door's directory: {left}")


# -- the soak ------------------------------------------------------------------


def run_all(binary, run_ids):
    started = time.monotonic()
    failures = []
    counts = {}
    slowest = {}
    for n, run_id in enumerate(run_ids, 1):
        plan = Plan(run_id)
        result = run_once(binary, plan)
        key = (plan.kind, result.outcome)
        counts[key] = counts.get(key, 0) + 1
        if result.took is not None:
            slowest[plan.ender] = max(slowest.get(plan.ender, 0.0), result.took)
        status = "ok" if not result.problems else "FAILED"
        when = f"{result.took:.3f} s" if result.took is not None else "-"
        print(f"[{n}/{len(run_ids)}] {run_id}: {plan.describe()}; {result.progress}; "
              f"{result.outcome}, ended in {when}: {status}", flush=True)
        if result.problems:
            failures.append(run_id)
            for p in result.problems:
                print("    " + p.replace("\n", "\n    "), flush=True)
    elapsed = time.monotonic() - started
    print(f"\n{len(run_ids)} runs in {elapsed:.0f} s, {len(failures)} failed")
    for (kind, outcome), count in sorted(counts.items()):
        print(f"  {kind:6} {outcome:12} {count}")
    for ender, took in sorted(slowest.items()):
        print(f"  slowest end after {ender}: {took:.3f} s")
    for run_id in failures:
        print(f"  failed: {run_id}  (replay: soak.py DERRIKON --run {run_id})")
    return not failures


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--runs", type=int, default=150, help="runs of each kind")
    parser.add_argument("--seed", type=int, help="the master seed (default: from the clock)")
    parser.add_argument("--run", action="append", default=[], help="a run's ID, to replay it")
    parser.add_argument("--fixed", action="store_true", help="the fixed runs only")
    args = parser.parse_args()
    if args.fixed:
        run_ids = list(FIXED_RUNS)
    elif args.run:
        run_ids = args.run
    else:
        seed = args.seed if args.seed is not None else random.SystemRandom().randrange(10**9)
        print(f"master seed {seed} (replay all: soak.py DERRIKON --runs {args.runs} "
              f"--seed {seed})", flush=True)
        master = random.Random(seed)
        run_ids = [f"{kind}:{ENDERS[i % len(ENDERS)]}:{master.randrange(10**9)}"
                   for i in range(args.runs) for kind in KINDS]
    sys.exit(0 if run_all(os.path.abspath(args.binary), run_ids) else 1)


if __name__ == "__main__":
    main()
