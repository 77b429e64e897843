// The files the door keeps in its directory (the program's own), in one
// table: the hall of fame, the error log, the instructions and the league's
// files. The hall of fame's writers and clean-up, the league's, the program
// directory's check at start-up, --help, and `derrikon --files` (which the
// install script reads) all take the names and what they need to know of
// each file from here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

enum class DoorFileId : uint8_t {
  ScoreTable,      // the hall of fame's table
  ScoreLock,       // its update lock
  Bulletin,        // the hall of fame's bulletin (or where /Y puts it)
  ErrorLog,        // the error log (or where BKILOG puts it)
  Instructions,    // the instructions the game shows
  LeagueConfig,    // the sysop's settings of the league
  LeagueState,     // what the board keeps of its league
  LeagueLock,      // the league's update lock
  LeagueLog,       // the league's log of tosses and sends
  LeagueBulletin,  // the league's table for callers
  LeagueSpool,     // packets the mailer's lock kept back
  LeagueRefused,   // packets refused, each with its reason
  BoardsConfig,    // the door server's boards (derrikon --rlogin)
  ServerLog,       // the door server's log of connections
  NodeLocks,       // the door server's node locks, one byte a node
};

// Whose the file is: the hall of fame's writers clean up after their own, the
// league's after theirs.
enum class DoorFileOwner : uint8_t { HallOfFame, Door, League };

// What a process killed halfway through a write may leave behind, removed by
// the next writer that holds the owner's update lock.
enum class Leftovers : uint8_t {
  None,
  Beside,  // written whole under ".NAME.PID.tmp" beside it, then renamed
  Inside,  // a folder whose files are written under ".*.tmp" names, then renamed
};

// What installing the program does with the file.
enum class OnInstall : uint8_t {
  Keep,    // left exactly as it is (it belongs to the board and its callers)
  Report,  // left as it is, and the install says so when it was there
  Copy,    // copied from beside the program, over the old one
};

struct DoorFile {
  DoorFileId Id;
  std::string_view Name;  // as the door writes it; found whatever its case where it is read
  std::string_view Key;   // the file's name in a text: {Key} becomes Name (ExpandDoorFileNames)
  std::string_view What;
  DoorFileOwner Owner;
  bool Folder = false;
  Leftovers Left = Leftovers::None;
  OnInstall Install = OnInstall::Keep;
};

// Every file, in the order `derrikon --files` lists them.
std::span<const DoorFile> DoorFiles();
const DoorFile& DoorFileOf(DoorFileId id);
std::string_view DoorFileName(DoorFileId id);

// text with each "{Key}" of a row replaced by that row's Name; anything else
// in braces stays as it is.
std::string ExpandDoorFileNames(std::string_view text);

// The list `derrikon --files` prints: a line a file, its name (a folder's with
// "/" behind it), a tab, what installing does with it (keep, report or copy),
// a tab, and what it is.
std::string DoorFilesListing();
