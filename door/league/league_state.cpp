/*
 * Turns the league's state into bytes and back, and loads, saves and logs it under the names
 * LeagueFilesIn builds. EncodeLeagueState and DecodeLeagueState walk the same fields in the same
 * order, so a field added to one has to be added to the other at the same place. Loading reads the
 * file up to a size bound, decodes it and cleans its names. Neither loading nor saving takes the
 * lock: a caller holds one LeagueLock from its load to its save.
 */
#include "door/league/league_state.h"

#include <cerrno>
#include <cstring>

#include "door/mtask/multitasker.h"
#include "door/state/door_files.h"
#include "platform/mail/mail_files.h"
#include "platform/text/ascii.h"

namespace {

constexpr std::string_view StateMagic("DLS\x1A", 4);
// The version written. A change of the layout needs a higher number here and a version test in
// DecodeLeagueState, as the fields of version 2 have there.
constexpr uint8_t StateVersion = 2;

}  // namespace

// Covers every field: one added to LeagueBoard but not here could change without two boards
// comparing unequal.
bool LeagueBoard::operator==(const LeagueBoard& o) const {
  return Address == o.Address && Name == o.Name && Month == o.Month && Sequence == o.Sequence &&
         Scores == o.Scores && Taken == o.Taken && SentSequence == o.SentSequence &&
         Sent == o.Sent && PrevMonth == o.PrevMonth && PrevSequence == o.PrevSequence &&
         PrevScores == o.PrevScores;
}

// Boards are compared in their order, so the same boards listed in another order make a different
// state.
bool LeagueState::operator==(const LeagueState& o) const {
  return LeagueId == o.LeagueId && Month == o.Month && TableSequence == o.TableSequence &&
         TableTaken == o.TableTaken && OwnSequence == o.OwnSequence && HeldMonth == o.HeldMonth &&
         HeldSequence == o.HeldSequence && Table == o.Table && Boards == o.Boards &&
         PendingId == o.PendingId;
}

std::string EncodeLeagueState(const LeagueState& s) {
  ByteWriter w;
  w.Bytes.append(StateMagic);
  w.U8(StateVersion);
  w.Text(s.LeagueId);
  w.Month(s.Month);
  w.U64(s.TableSequence);
  w.When(s.TableTaken);
  w.U64(s.OwnSequence);
  w.Month(s.HeldMonth);
  w.U64(s.HeldSequence);
  w.Table(s.Table);
  w.U32(static_cast<uint32_t>(s.Boards.size()));
  for (const LeagueBoard& b : s.Boards) {
    w.Address(b.Address);
    w.Text(b.Name);
    w.Month(b.Month);
    w.U64(b.Sequence);
    // The scores go without their board. The decoder fills it in from the address and name, which
    // is why those two are written ahead of the lists.
    w.Scores(b.Scores, false);
    w.When(b.Taken);
    w.U64(b.SentSequence);
    w.When(b.Sent);
    w.Month(b.PrevMonth);
    w.U64(b.PrevSequence);
    w.Scores(b.PrevScores, false);
  }
  w.Text(s.PendingId);
  return w.Bytes;
}

namespace {

// A state written before packets refused UTF-8's C1 controls may hold one in
// a name: every packet made of it would be refused, and the hub's tables
// never leave its spool. The names are cleaned as this board cleans its own.
void CleanNames(LeagueState& s) {
  const auto clean = [](std::vector<LeagueScore>& list) {
    for (LeagueScore& score : list) {
      score.Caller = CleanText(score.Caller, CallerNameCapacity);
      score.Board = CleanText(score.Board, BoardNameCapacity);
    }
  };
  // Each score in the table carries its own copy of a board's name, apart from the names in
  // Boards, so both are cleaned.
  for (std::vector<LeagueScore>* list : {&s.Table.ThisMonth, &s.Table.LastMonth, &s.Table.Best})
    clean(*list);
  for (LeagueBoard& b : s.Boards) {
    // The same cleaning as the copies in this board's scores get, so the copies still equal the
    // board's name afterwards.
    b.Name = CleanText(b.Name, BoardNameCapacity);
    clean(b.Scores);
    clean(b.PrevScores);
  }
}

}  // namespace

bool DecodeLeagueState(std::string_view bytes, LeagueState& s, std::string& problem) {
  // Fields that version 1 lacks keep these defaults: PrevMonth 0, no scores of the month before
  // and no ID waiting.
  s = LeagueState();
  // substr stops at the end of a short input, so an empty or cut file fails this comparison. The
  // problem is worded to follow a path, which LoadLeagueState puts before it.
  if (bytes.substr(0, StateMagic.size()) != StateMagic) {
    problem = "is not the league's table of this door";
    return false;
  }
  ByteReader r(bytes);
  r.At = StateMagic.size();
  const uint32_t version = r.U8();
  if (r.Ok() && version != StateVersion && version != 1)
    r.Fail("of version " + std::to_string(version));
  s.LeagueId = r.Text(LeagueIdCapacity, "a league ID");
  if (r.Ok() && !ValidLeagueId(s.LeagueId)) r.Fail("a league ID that is none");
  s.Month = r.Month("the month");
  s.TableSequence = r.U64();
  s.TableTaken = r.When("the table's arrival");
  s.OwnSequence = r.U64();
  s.HeldMonth = r.Month("the month held");
  s.HeldSequence = r.U64();
  s.Table = r.Table();
  const uint32_t boards = r.U32();
  // The count comes from the file, so it is bounded before a board is read: 65535 passes, 65536 is
  // refused.
  if (r.Ok() && boards > BoardsLimit) r.Fail(std::to_string(boards) + " boards");
  // A board's lists hold its scores without the board: it is the board's own.
  const auto scoresOf = [&r](const LeagueBoard& b, std::string_view what) {
    std::vector<LeagueScore> scores = r.Scores(ThisMonthPlaces, false, what);
    for (LeagueScore& score : scores) {
      score.Board = b.Name;
      score.BoardAddress = b.Address;
    }
    return scores;
  };
  // Stops at the first fault, so a cut file with a large count does not go round once for every
  // board it claims.
  for (uint32_t i = 0; i < boards && r.Ok(); ++i) {
    LeagueBoard b;
    b.Address = r.Address("a board");
    b.Name = r.Text(BoardNameCapacity, "a board's name");
    b.Month = r.Month("a board's month");
    b.Sequence = r.U64();
    // scoresOf copies the board's name and address into each score, so both must have been read by
    // now.
    b.Scores = scoresOf(b, "a board's month");
    b.Taken = r.When("a board's arrival");
    b.SentSequence = r.U64();
    b.Sent = r.When("a board's table sent");
    if (version >= 2) {
      b.PrevMonth = r.Month("a board's month before");
      b.PrevSequence = r.U64();
      b.PrevScores = scoresOf(b, "a board's month before");
    }
    s.Boards.push_back(std::move(b));
  }
  if (version >= 2) {
    s.PendingId = r.Text(LeagueIdCapacity, "a league ID waiting");
    // An empty ID is the usual case, none waiting, and passes without the check of its form.
    if (r.Ok() && !s.PendingId.empty() && !ValidLeagueId(s.PendingId))
      r.Fail("a league ID waiting that is none");
  }
  // A version 1 file ends after its last board, a version 2 file after the ID waiting. One byte
  // more and the file is refused.
  if (r.Ok() && !r.AtEnd()) r.Fail("bytes after the boards");
  if (!r.Ok()) {
    problem = "is " + r.Fault();
    // Boards read before the fault are dropped, so a caller never gets half a state.
    s = LeagueState();
    return false;
  }
  CleanNames(s);
  return true;
}

// The pointer goes into state.Boards: adding or removing a board can leave it dangling, so look
// the board up again after that.
LeagueBoard* FindBoard(LeagueState& state, const FtnAddress& address) {
  for (LeagueBoard& b : state.Boards)
    if (SameBoard(b.Address, address)) return &b;
  return nullptr;
}

const LeagueBoard* FindBoard(const LeagueState& state, const FtnAddress& address) {
  // The cast only reaches the other overload, which changes nothing; the result is const again.
  return FindBoard(const_cast<LeagueState&>(state), address);
}

LeagueFiles LeagueFilesIn(const std::string& dir) {
  const auto in = [&dir](DoorFileId id) { return dir + std::string(DoorFileName(id)); };
  // The order is that of the members of LeagueFiles. All are strings, so a swapped pair would
  // compile and mix up two files.
  return LeagueFiles{in(DoorFileId::LeagueState),   in(DoorFileId::LeagueLock),
                     in(DoorFileId::LeagueLog),     in(DoorFileId::LeagueBulletin),
                     in(DoorFileId::LeagueSpool),   in(DoorFileId::LeagueRefused),
                     in(DoorFileId::LeagueSetAside)};
}

LeagueLock::LeagueLock(const LeagueFiles& files, int attempts)
    : Fd(OpenPrivateLockFile(files.Lock)) {
  // A lock file that does not open and a lock not got in the tries given both leave Held false, so
  // test Held before touching the state.
  Held =
      Fd.Valid() && LockWithRetries(Fd.Get(), FileLock::Exclusive, attempts, IdleReleaseUnlessBusy);
}

bool LoadLeagueState(const std::string& path, std::string_view leagueId, LeagueState& state,
                     std::string& problem, bool& missing) {
  missing = false;
  std::string bytes;
  bool over = false;
  const int err = ReadFileBounded(path, StateSizeLimit, bytes, over);
  // Only a file that is not there counts as a new league. Any other error must fail, or an
  // existing state would be taken for an empty one and saved over.
  if (err == ENOENT) {
    missing = true;
    state = LeagueState();
    state.LeagueId = std::string(leagueId);
    return true;
  }
  if (err != 0 || over) {
    problem = path + (err != 0 ? " cannot be read: " + std::string(std::strerror(err))
                               : " is larger than 16 MiB");
    // The text spells out StateSizeLimit; change the two together.
    return false;
  }
  // On failure state is left empty, without even a league ID. Saving it would write over the file
  // that the message says is left alone.
  if (!DecodeLeagueState(bytes, state, problem)) {
    problem = path + " " + problem +
              "; it is left as it is: move it aside, and the board's own month comes again from "
              "its hall of fame, a member's copy of the table from the hub's next table and the "
              "hub's table from the members' next months (older months and the all-time best "
              "only as far as those hold them)";
    return false;
  }
  return true;
}

bool LoadLeagueState(const LeagueFiles& files, std::string_view leagueId, LeagueState& state,
                     std::string& problem, bool& missing) {
  return LoadLeagueState(files.State, leagueId, state, problem, missing);
}

// The whole state is written each time, so a save not based on a load under the same lock would
// undo what another process saved between.
int SaveLeagueState(const std::string& path, const LeagueState& state) {
  return WriteFileWhole(path, EncodeLeagueState(state), PrivateFileMode, true);
}

int SaveLeagueState(const LeagueFiles& files, const LeagueState& state) {
  return SaveLeagueState(files.State, state);
}

void LeagueLog(const LeagueFiles& files, const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  const std::string when = StampText(StampOf(ClockLocalNow())) + " ";
  std::string text;
  // Line ends go between the lines only, since AppendLine is given the last one. All lines share
  // one time and go out in one append.
  for (std::size_t i = 0; i < lines.size(); ++i)
    text += (i == 0 ? "" : "\r\n") + when + CleanText(lines[i], 4096);
  AppendLine(files.Log, text, "\r\n");
}
