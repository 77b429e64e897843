// `derrikon --serve [ADDRESS:]PORT`: the door server that listens itself, for
// a machine with neither systemd nor inetd. Each connection runs this program
// as `--rlogin` (platform/serve does the listening); the limit of games at
// once is BOARDS.CFG's Nodes unless the command line gives one, and the
// connections it refuses are lines in the server's log as the entry's are.
#pragma once

#include <string>
#include <vector>

int ServeMain(const std::vector<std::string>& arguments);
