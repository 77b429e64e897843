// The league's work, each piece whole under the update lock: sending this
// board's month, tossing what came, and the bulletin. The game's end and the
// verbs both come here. The files are in the configuration's directory (the
// program's), where the board's own hall of fame is read too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "door/league/league_config.h"
#include "door/league/league_rules.h"
#include "door/league/league_state.h"

// What a piece of work did: Ok, or the problem that stopped it; the lines it
// wrote to the league's log, for a verb to print.
struct LeagueResult {
  bool Ok = true;
  std::string Problem;
  std::vector<std::string> Lines;
};

// Tries at the update lock, the time slice given away between them: the
// game's end gives up after about five seconds (a caller waits on it; the
// next game or a send brings the month along), a verb after about a minute.
inline constexpr int GameLockAttempts = 91;
inline constexpr int VerbLockAttempts = 1092;

// The board's name in the league: Board; else the BBS's name (BKIBBS); else,
// for a verb run without BKIBBS, the name this board last sent.
std::string LeagueBoardName(const LeagueConfig& config, const LeagueState& state);

// This board's month, as the hall of fame holds it now (and the month
// before's, when it holds a score not sent yet): a member spools it for the
// hub, the hub merges it and queues its table to every member. Then the spool
// goes to the outbound, and the bulletin is written again. confirmsId: the
// sysop's verb, which takes a new league ID (the game's end never does).
// put: OwnPut::IfChanged for a game that placed no score, which sends only
// what earlier sends missed.
LeagueResult SendOwnMonth(const LeagueConfig& config, int lockAttempts, bool confirmsId = true,
                          OwnPut put = OwnPut::ThisMonth);

// Takes every league packet in the inbound (and no other file): on the hub
// members' months, merged, and the table queued to every member (only to the
// senders, for their receipts, when the table did not change); on a member
// the hub's table. The hub's month turns here, and this board's own months
// go when they hold what was not sent yet. Packets taken leave the inbound; refused ones go to the
// refused folder with their reason beside them and in the log.
LeagueResult TossInbound(const LeagueConfig& config, int lockAttempts);

// The table as this board shows it now, from the state (under the lock).
bool ReadLeagueView(const LeagueConfig& config, LeagueView& view, LeagueState& state,
                    std::string& problem);

// What the sysop should know of the state now, one line each: a month held
// that a clock running ahead made, a new league ID waiting to be confirmed.
std::vector<std::string> LeagueNotes(const LeagueConfig& config, const LeagueState& state);

// A refused packet as the refused folder keeps it: its name there, and the
// line beside it ("2026-04-09 12:00:01 NAME: why"; empty when there is none).
struct RefusedPacket {
  std::string Name;
  std::string Reason;
};
std::vector<RefusedPacket> RefusedPackets(const LeagueFiles& files);
