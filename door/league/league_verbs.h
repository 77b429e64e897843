// The league's verbs, each the program's first argument and answered at a
// shell, by the mailer or by cron; none is a door's run:
//   --league-keygen        makes this board's key pair (only Key must be set)
//   --league-send          sends this board's month now
//   --league-toss [FILE]   takes what the inbound holds (FILE, the file the
//                          mailer received, is accepted and not used)
//   --league               the league as this board sees it
// Exit code 0 on success, 1 on failure (the reason on standard error), 2 for
// arguments the verb does not take.
#pragma once

#include <string>
#include <vector>

int LeagueKeygenMain(const std::vector<std::string>& arguments);
int LeagueSendMain(const std::vector<std::string>& arguments);
int LeagueTossMain(const std::vector<std::string>& arguments);
int LeagueStatusMain(const std::vector<std::string>& arguments);

// The verbs' work in the program's directory as TheMultitasker holds it,
// with what goes to standard output and standard error (tests).
struct VerbAnswer {
  int Code = 0;
  std::string Out, Err;
};
VerbAnswer LeagueKeygen(const std::vector<std::string>& arguments);
VerbAnswer LeagueSend(const std::vector<std::string>& arguments);
VerbAnswer LeagueToss(const std::vector<std::string>& arguments);
VerbAnswer LeagueStatus(const std::vector<std::string>& arguments);

// Where a verb's error log goes: BKILOG's place when it names one by its
// whole path, else the program's directory. The mailer and cron run the
// verbs from a working directory of theirs (under a service manager "/"),
// where the door's messages would be lost.
void PlaceVerbErrorLog();
