"""A scripted caller: knows the door's prompts by what the caller's screen
shows, and plays a whole game by drilling the first prospect on the map."""

import os

MAP_TOP = 5  # screen row of field row 1


def load_prompts(path=os.path.join(os.path.dirname(os.path.abspath(__file__)), "prompts.txt")):
    """The prompts' texts by name, from the one list the scripts and the
    benchmark share."""
    prompts = {}
    with open(path, encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                name, text = line.split(None, 1)
                prompts[name] = text
    return prompts


PROMPTS = load_prompts()


def prospects(screen):
    """(row digit, column letter) of every untouched prospect on the map."""
    found = []
    for r in range(1, 11):
        line = screen.row(MAP_TOP + r - 1)
        for c in range(1, 16):
            if line[3 * c + 1] == "+":
                found.append((str(r - 1), chr(ord("A") + c - 1)))
    return found


# What the caller answers, by the name of the prompt the cursor's row ends with.
ANSWERS = {
    "title": " ",
    "drill": "y",
    "deeper": "n",
    "dry_well": " ",
    "process": " ",
    "continue": " ",
    "quit": "Y",
    "hall_of_fame": " ",
    "league": " ",  # a board in a league shows its page after the hall of fame
    "play_again": "N",
}


def at_prompt(door, extra=()):
    """The name of the prompt the door waits at, or None; `extra` names more
    prompts of the list to know."""
    row = door.caller.before_cursor()
    if door.caller.contains(PROMPTS["menu_heading"]) and \
            door.caller.contains(PROMPTS["menu_choice"]) and \
            not door.caller.contains(PROMPTS["menu_done"]):
        return "menu"
    if row.endswith(PROMPTS["move"]):
        return "move"
    if PROMPTS["goodbye"] in row:
        return "goodbye"
    for name in [*extra, *ANSWERS]:
        if row.endswith(PROMPTS[name]):
            return name
    return None


def answer(door, prompt):
    """The keys the scripted caller gives at a prompt: ANSI color, the first
    prospect on the map, and the answers above."""
    if prompt == "menu":
        return "1"
    if prompt == "move":
        sites = prospects(door.caller)
        door.check(sites, "no prospect left on the caller's map")
        row, col = sites[0]
        return row + col.lower()
    if prompt == "goodbye":
        return " "
    return ANSWERS[prompt]


def next_prompt(door, ended="the door ended during the game", timeout=10.0):
    """Waits until the door waits at a prompt and its screen is still; the
    prompt's name. A door that ends first fails the run with `ended`."""
    door.wait_until(lambda: at_prompt(door) is not None or door.exit_code is not None,
                    "the next prompt", timeout=timeout)
    if door.exit_code is not None:
        door.fail(ended)
    door.drain(quiet=0.15)
    return at_prompt(door)


def give(door, prompt, keys, **wait):
    """Types the keys at the prompt and, unless they leave the door (the
    goodbye), waits until the door answers them."""
    before = len(door.caller.raw)
    door.send(keys)
    if prompt == "goodbye":
        return
    door.wait_until(lambda: len(door.caller.raw) > before or door.exit_code is not None,
                    f"an answer to {prompt!r}", **wait)


def to_move_prompt(door):
    """From the display-mode menu of a started door to the first move prompt:
    ANSI color, then past the title."""
    door.wait_until(lambda: door.caller.contains(PROMPTS["menu_choice"]), "the display-mode menu")
    door.drain(quiet=0.15)
    door.send("1")
    door.wait_until(lambda: PROMPTS["title"] in door.caller.before_cursor(), "the title")
    door.send(" ")
    door.wait_until(lambda: door.caller.before_cursor().endswith(PROMPTS["move"]),
                    "the move prompt")
    door.drain(quiet=0.15)


def play_game(door, on_prompt=None, max_moves=40):
    """Plays from the display-mode menu to the goodbye and waits for the door
    to end; on_prompt(prompt) runs at every prompt once the screen is still.
    Returns the prompts seen, in order."""
    seen = []
    while True:
        prompt = next_prompt(door, ended="the door ended before the goodbye")
        seen.append(prompt)
        if on_prompt is not None:
            on_prompt(prompt)
        door.check(seen.count("move") <= max_moves, "the game never ended")
        give(door, prompt, answer(door, prompt))
        if prompt == "goodbye":
            break
    door.wait_exit()
    return seen


def play_compared(door, wells, stop_at):
    """ANSI color, then a well at the first prospect for each of `wells`
    moves; the caller's and the sysop's screens compared at every prompt after
    the menu. Returns at the move prompt after the wells when stop_at is
    "move"; otherwise quits and returns at the prompt stop_at."""
    drilled = 0
    ansi = False
    while True:
        prompt = next_prompt(door)
        if ansi:
            door.expect_screens_agree()
        if prompt == stop_at and (prompt != "move" or drilled == wells):
            return
        if prompt == "goodbye":
            door.fail(f"the goodbye came before {stop_at!r}")
        if prompt == "menu":
            ansi = True
        if prompt == "move" and drilled == wells:
            keys = "q"
        else:
            keys = answer(door, prompt)
            drilled += prompt == "move"
        give(door, prompt, keys)
