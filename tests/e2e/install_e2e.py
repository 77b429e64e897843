#!/usr/bin/python3
"""`make install DOORDIR=...` puts the door into a board's door directory, and
installing again over a board in use keeps its hall of fame.

The first install creates the directory and copies the program, stripped of
its debug information and symbols, and its instructions. A caller then plays a whole game with the installed program,
which leaves a hall of fame (the table, the bulletin, the lock file) in the
door directory; an error log from an earlier failed start sits there too.
The league's files (those `derrikon --files` lists) are put there as well. A
second install brings a new program and leaves every one of those files
exactly as it was. Without DOORDIR, `make install` refuses with a message.
"""

import os
import stat
import subprocess
import tempfile

import harness
from caller import play_game
from harness import Door, run

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CALLERS_FILES = ("DERRBBS.DAT", "DERHOF.TXT", "DERRBBS.LCK", "DERERR.LOG")


def make_install(*variables):
    env = dict(os.environ)
    for inherited in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL"):
        env.pop(inherited, None)  # this make is not a part of the one running the tests
    return subprocess.run(["make", "--no-print-directory", "-C", SOURCE_DIR, "install",
                           *variables], capture_output=True, text=True, env=env, timeout=120)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def listed_files(binary):
    """(name, what installing does) of each file `derrikon --files` lists."""
    out = subprocess.run([binary, "--files"], capture_output=True, text=True, check=True,
                         timeout=10).stdout
    return [tuple(line.split("\t")[:2]) for line in out.splitlines()]


def snapshot(directory, names):
    """Content and modification time of each file named, a folder's files
    included."""
    result = {}
    for name in names:
        path = os.path.join(directory, name)
        paths = [path]
        if os.path.isdir(path):
            paths = [os.path.join(path, entry) for entry in sorted(os.listdir(path))]
        for each in paths:
            result[os.path.relpath(each, directory)] = (read(each), os.stat(each).st_mtime_ns)
    return result


def check(condition, message):
    if not condition:
        raise harness.Failure(message)


def check_installed(doordir, binary, result):
    check(result.returncode == 0,
          f"make install failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    program = os.path.join(doordir, "derrikon")
    instructions = os.path.join(doordir, "DERRIKON.INS")
    stripped = os.path.join(tempfile.mkdtemp(prefix="derrikon-strip-"), "derrikon")
    subprocess.run(["strip", "-o", stripped, binary], check=True)
    check(read(program) == read(stripped), "the installed program is not the one built, stripped")
    check(os.path.getsize(program) < os.path.getsize(binary), "the installed program is not smaller")
    sections = subprocess.run(["readelf", "-S", "-W", program], capture_output=True, text=True,
                              check=True).stdout
    check(".debug_" not in sections and ".symtab" not in sections,
          f"the installed program keeps its debug information or symbols:\n{sections}")
    subprocess.run(["rm", "-rf", os.path.dirname(stripped)], check=False)
    check(stat.S_IMODE(os.stat(program).st_mode) == 0o755,
          f"the program's mode is {oct(os.stat(program).st_mode)}")
    built_instructions = os.path.join(os.path.dirname(binary), "DERRIKON.INS")
    check(read(instructions) == read(built_instructions),
          "the installed DERRIKON.INS is not the one built")
    check(stat.S_IMODE(os.stat(instructions).st_mode) == 0o644,
          f"DERRIKON.INS's mode is {oct(os.stat(instructions).st_mode)}")
    for directive in ("/T", "/S"):
        check(f"{doordir}/derrikon {directive}<node directory> /A" in result.stdout,
              f"make install does not print the {directive} command line:\n{result.stdout}")


def scenario(binary):
    binary = os.path.abspath(binary)
    top = tempfile.mkdtemp(prefix="derrikon-install-")
    doordir = os.path.join(top, "doors", "derrikon")
    node = os.path.join(top, "node1")
    os.makedirs(node)

    refused = make_install()
    check(refused.returncode != 0, "make install without DOORDIR succeeded")
    check("DOORDIR" in refused.stderr, f"no word of DOORDIR: {refused.stderr!r}")

    first = make_install(f"DOORDIR={doordir}", f"PROGRAM={binary}")
    check_installed(doordir, binary, first)
    check("was there already" not in first.stdout, f"a first install reports kept files:\n{first.stdout}")

    door = Door(binary, [f"/S{node}", "/A"], installed=doordir)
    harness.write_door_sys(os.path.join(node, "DOOR.SYS"), port="COM1:", minutes=60)
    try:
        door.start()
        seen = play_game(door)
        check(door.exit_code == 0, f"the installed door ended with {door.exit_code}")
        check("hall_of_fame" in seen,
              "the game placed no score in the hall of fame")
    finally:
        door.close()
    with open(os.path.join(doordir, "DERERR.LOG"), "wb") as f:
        f.write(b"an earlier start that failed\r\n")
    check(len(read(os.path.join(doordir, "DERRBBS.DAT"))) == 1224,
          "the game left no hall-of-fame table in the door directory")
    # Every other file the door keeps there, as a board in a league has them.
    listed = listed_files(binary)
    kept = set(CALLERS_FILES)
    for name, action in listed:
        if action == "copy":
            continue
        path = os.path.join(doordir, name)
        kept.add(name.rstrip("/"))
        if name.endswith("/"):
            os.makedirs(path, exist_ok=True)
            path = os.path.join(path, "0badf00d.dlg")
        if not os.path.exists(path):
            with open(path, "wb") as f:
                f.write(b"the board's own " + name.encode() + b"\r\n")
    check(kept > set(CALLERS_FILES), f"--files lists none of the league's files: {listed}")
    before = snapshot(doordir, kept)
    # An older program in place, as when a new version is installed.
    with open(os.path.join(doordir, "derrikon"), "ab") as f:
        f.write(b"old")

    second = make_install(f"DOORDIR={doordir}", f"PROGRAM={binary}")
    check_installed(doordir, binary, second)
    for name in ("DERRBBS.DAT", "DERHOF.TXT"):
        check(f"{name} was there already and is kept" in second.stdout,
              f"the second install does not say that {name} is kept:\n{second.stdout}")
    after = snapshot(doordir, kept)
    check(after.keys() == before.keys(), f"files came or went: {before.keys() ^ after.keys()}")
    for name in before:
        check(after[name][0] == before[name][0], f"{name} changed on the second install")
        check(after[name][1] == before[name][1], f"{name} was rewritten on the second install")
    subprocess.run(["rm", "-rf", top], check=False)


if __name__ == "__main__":
    run(scenario)
