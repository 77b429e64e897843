#!/usr/bin/python3
"""Program, node and log directories of every length, end to end.

For each length, the program lies in a directory of that length (with its
instructions), the caller's drop files in another and the error log in a
third. Through each: a whole game whose score enters the hall of fame, with
the instructions read on the way; a start-up error whose entry lands in the
log; and a caller who hangs up, after which PCBoard.Sys is blanked. Every
file keeps its whole name where it belongs, and nothing is created anywhere
else. A program directory longer than Linux takes, or one whose files would
be, is refused with a run-time error.
"""

import os
import shutil
import subprocess
import tempfile

import harness
from caller import answer, give, next_prompt, to_move_prompt
from harness import CALLER_NAME, Door, run

LENGTHS = (60, 70, 72, 75, 85, 90, 300)
PROGRAM_FILES = ["DERHOF.HTM", "DERHOF.TXT", "DERRBBS.DAT", "DERRBBS.LCK", "DERRIKON.INS",
                 "derrikon"]


def directory_of_length(base, length):
    """Creates directories below base, in names of at most 100 characters,
    until the path is exactly length characters long."""
    path = base
    letter = ord("a")
    while len(path) < length:
        room = length - len(path) - 1
        part = min(room, 100)
        if room - part == 1:
            part -= 1
        path += "/" + chr(letter) * part
        letter = ord("a") + (letter - ord("a") + 1) % 26
    os.makedirs(path)
    assert len(path) == length
    return path


def check(condition, message):
    if not condition:
        raise harness.Failure(message)


def install(binary, program_dir):
    shutil.copy2(binary, os.path.join(program_dir, "derrikon"))
    shutil.copy2(os.path.join(os.path.dirname(binary), "DERRIKON.INS"),
                 os.path.join(program_dir, "DERRIKON.INS"))


def play_with_instructions(door, length):
    """Plays from the menu to the goodbye: the instructions first (their first
    page, then Escape), then a well at the first prospect each turn."""
    read_instructions = False
    moves = 0
    while True:
        prompt = next_prompt(door, f"{length}: the door ended before the goodbye", timeout=20.0)
        if prompt == "title" and not read_instructions:
            keys = "I"
        elif prompt == "continue" and not read_instructions:
            door.check(door.caller.contains("D E R R I K O N") and door.caller.contains("THE GAME"),
                       f"{length}: the instructions' first page is not shown")
            read_instructions = True
            keys = "\x1b"
        else:
            if prompt == "move":
                moves += 1
                door.check(moves <= 40, f"{length}: the game never ended")
            keys = answer(door, prompt)
        give(door, prompt, keys, timeout=20.0)
        if prompt == "goodbye":
            break
    door.check(read_instructions, f"{length}: the instructions were never offered")
    return door.wait_exit()


def game(binary, dirs, length):
    program_dir, node_dir, log_dir = dirs
    harness.write_door_sys(os.path.join(node_dir, "DOOR.SYS"), port="COM1:", minutes=60)
    door = Door(binary, ["/S" + node_dir], installed=program_dir, env={"BKILOG": log_dir})
    try:
        door.start()
        code = play_with_instructions(door, length)
        door.check(code == 0, f"{length}: the game ended with {code}")
        door.check(b"<--" in door.caller.raw, f"{length}: the score was not placed")
        with open(os.path.join(program_dir, "DERRBBS.DAT"), "rb") as f:
            door.check(CALLER_NAME.encode() in f.read(), f"{length}: the table lacks the caller")
        with open(os.path.join(program_dir, "DERHOF.TXT"), "rb") as f:
            door.check(CALLER_NAME.encode() in f.read(), f"{length}: the bulletin lacks the caller")
    finally:
        door.close()


def start_fatal(binary, dirs):
    """A DOOR32.SYS whose minutes are not a number: error 5, naming its path."""
    program_dir, node_dir, log_dir = dirs
    harness.write_door32_sys(os.path.join(node_dir, "DOOR32.SYS"), minutes="an hour")
    door = Door(binary, ["/T" + node_dir], installed=program_dir, env={"BKILOG": log_dir})
    door.start()
    return door


def finish_fatal(door, dirs, length):
    program_dir, node_dir, log_dir = dirs
    try:
        code = door.wait_exit(timeout=30.0)
        door.check(code == 255, f"{length}: the start-up error ended with {code}")
        log = os.path.join(log_dir, "DERERR.LOG")
        message = f"Error in {node_dir}/DOOR32.SYS.  Check implementation."
        with open(log, "rb") as f:
            entry = f.read().decode("ascii").split("\r\n")
        door.check(entry[0] == "Derrikon" and entry[2] == "ERROR 5" and entry[3] == message,
                   f"{length}: the log entry is {entry!r}")
        screen = "".join(door.sysop.rows())
        door.check(message in screen, f"{length}: the screen lacks the message")
        door.check(f"Error saved in {log}." in screen, f"{length}: the screen names another log")
    finally:
        door.close()


def hang_up(binary, dirs, length):
    program_dir, node_dir, log_dir = dirs
    original = harness.write_pcboard_sys(os.path.join(node_dir, "PCBoard.Sys"), port=b"1")
    door = Door(binary, ["/P" + node_dir], installed=program_dir, env={"BKILOG": log_dir})
    try:
        door.start()
        to_move_prompt(door)
        door.drop_caller()
        code = door.wait_exit(timeout=5.0)
        door.check(code == 0, f"{length}: the hang-up ended with {code}")
        with open(os.path.join(node_dir, "PCBoard.Sys"), "rb") as f:
            door.check(f.read() == original[:9] + b" " * (len(original) - 9),
                       f"{length}: PCBoard.Sys is not blanked")
    finally:
        door.close()


def only_expected_files(base, dirs, length):
    """Every file under base is one the door or the test put there."""
    program_dir, node_dir, log_dir = dirs
    expected = {os.path.join(program_dir, name) for name in PROGRAM_FILES}
    expected |= {os.path.join(node_dir, name) for name in ("DOOR.SYS", "DOOR32.SYS", "PCBoard.Sys")}
    expected.add(os.path.join(log_dir, "DERERR.LOG"))
    found = set()
    for top, subdirs, files in os.walk(base):
        if top not in (program_dir, node_dir, log_dir):
            check(not files and len(subdirs) <= 3, f"{length}: {top} holds {files} {subdirs}")
        found |= {os.path.join(top, name) for name in files}
    check(found == expected, f"{length}: unexpected files {sorted(found ^ expected)}")


def deep_directory(base, length):
    """A directory length characters deep below base, made a name at a time
    (paths longer than Linux takes cannot be made whole); an open descriptor."""
    fd = os.open(base, os.O_DIRECTORY)
    total = len(base)
    while total < length:
        name = "d" * max(1, min(200, length - total - 1))
        os.mkdir(name, dir_fd=fd)
        inner = os.open(name, os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = inner
        total += 1 + len(name)
    return fd


def program_directory_too_long(binary, base):
    """Run where it lies in a directory that Linux cannot name whole, or whose
    hall-of-fame files it could not: exit code 1 and the reason, nothing made."""
    cases = [(4200, "Run-time error: cannot find the program's directory: "
                    "its path is longer than Linux takes"),
             (4080, "Run-time error: cannot keep the hall of fame in ")]
    for length, said in cases:
        where = os.path.join(base, f"deep{length}")
        os.mkdir(where)
        fd = deep_directory(where, length)
        try:
            with open(binary, "rb") as f:
                program = f.read()
            out = os.open("derrikon", os.O_WRONLY | os.O_CREAT, 0o755, dir_fd=fd)
            os.write(out, program)
            os.close(out)
            result = subprocess.run(["./derrikon", "/L"], preexec_fn=lambda: os.fchdir(fd),
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
                                    pass_fds=(fd,))
            err = result.stderr.decode("utf-8", "replace")
            check(result.returncode == 1, f"{length}: exit code {result.returncode}: {err}")
            check(said in err, f"{length}: standard error says {err!r}")
            check(os.listdir(fd) == ["derrikon"], f"{length}: files made: {os.listdir(fd)}")
        finally:
            os.close(fd)
    check("characters): the paths of its files would be longer than Linux takes" in err,
          f"the reason for a directory of 4080 characters: {err!r}")


def scenario(binary):
    binary = os.path.abspath(binary)
    base = tempfile.mkdtemp(prefix="derrikon-paths-")
    try:
        check(len(base) + 12 < LENGTHS[0], f"the temporary directory {base} is too long")
        all_dirs = {}
        for length in LENGTHS:
            dirs = tuple(directory_of_length(os.path.join(base, str(length), part), length)
                         for part in ("p", "n", "l"))
            install(binary, dirs[0])
            all_dirs[length] = dirs
        # The start-up errors wait their five seconds meanwhile.
        fatal = {length: start_fatal(binary, dirs) for length, dirs in all_dirs.items()}
        for length, dirs in all_dirs.items():
            game(binary, dirs, length)
            hang_up(binary, dirs, length)
        for length, door in fatal.items():
            finish_fatal(door, all_dirs[length], length)
        for length, dirs in all_dirs.items():
            only_expected_files(os.path.join(base, str(length)), dirs, length)
        program_directory_too_long(binary, base)
        print(f"lengths {', '.join(map(str, LENGTHS))}: every file where it belongs")
    finally:
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    run(scenario)
