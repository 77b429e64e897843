// Derrikon: a verb, or the start-up sequence of the door, then the game.
#include "door/startup/startup.h"
#include "game/door_run.h"
#include "game/verbs.h"

int main(int argc, char** argv) {
  // A sysop asking at a shell what this is, watching a running door, or the
  // league's verbs run by the sysop, the mailer or cron: none is a door's run,
  // so it is answered before anything of one starts (no trace, no screen, no
  // log and no wait).
  if (const Verb* verb = FindVerb(std::vector<std::string>(argv + 1, argv + argc)))
    return verb->Main(std::vector<std::string>(argv + 2, argv + argc));
  RunDoor(argc, argv, DoorStartup);
}
