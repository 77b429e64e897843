// `derrikon --watch`: the sysop at a shell lists the running doors of this
// user, or sits at one of them (its console on this terminal, the console's
// keys from this keyboard) until Ctrl-] or the door's end.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/seat/seat_wire.h"

// The key that leaves a door to play on: Ctrl-].
inline constexpr char WatchDetachKey = 0x1D;

struct SeatFound {
  std::string Path;
  SeatInfo Info;
  bool Answered =
      false;  // false: a door that does not answer (stopped, say); Info.Pid from the name
};

// Every live seat in dirs, in the order of node then process id. Seats whose
// door has ended are removed; a directory that is not safe is skipped, said in
// warnings.
std::vector<SeatFound> FindSeats(const std::vector<std::string>& dirs, uid_t uid,
                                 std::string& warnings);
// For root, who may watch every user's doors: the seat directories of the
// other users, each with the user whose number it bears, under /tmp and
// /run/user (each is still checked as that user's before it is used).
std::vector<std::pair<std::string, uid_t>> OtherUsersSeatDirectories(const std::string& tmp,
                                                                     const std::string& runUser,
                                                                     uid_t me);
// Where `derrikon --watch` looks, each directory with the user it must belong
// to: this user's own; for root, every other user's as well.
std::vector<std::pair<std::string, uid_t>> WatchedSeatDirectories(const char* xdgRuntimeDir,
                                                                  uid_t uid, const std::string& tmp,
                                                                  const std::string& runUser);

// The listing: a header and one line a door, or the line that says none runs.
// Names are shown as UTF-8 when utf8, otherwise with ? for what is not ASCII.
std::string SeatListing(const std::vector<SeatFound>& seats, bool utf8);
// The seat that "N" names: a door on node N, else the door with process id N.
// Null with the reason in words when none or several fit.
const SeatFound* PickSeat(const std::vector<SeatFound>& seats, long n, std::string& why);
// The line said when the door has ended, from its 'E' message.
std::string EndLine(const SeatInfo& door, std::string_view endPayload);

// The verb's whole run: the arguments after --watch; the exit code.
int WatchMain(const std::vector<std::string>& arguments);
