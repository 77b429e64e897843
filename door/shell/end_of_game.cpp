/*
 * Runs the screens that follow a finished game and settles whether another one begins. EndOfGame
 * opens the table, shows the score, saves it if it qualifies, and then shows the list, the closing
 * line and the question or goodbye. The HallOfFame object carries results between these steps:
 * SaveScore reloads its table and sets Placed, NewSlot and NewBest, which the later screens read.
 * TheDoor.CallerNameKnown is shared state: ShowHallOfFame clears it, and EndOfGame puts it back
 * only when another game follows.
 */
#include "door/shell/end_of_game.h"

#include <algorithm>
#include <string>

#include "door/shell/hall_of_fame.h"
#include "door/state/door_state.h"
#include "door/term/colors.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "door/term/status.h"
#include "platform/host/random.h"
#include "platform/text/ascii.h"
#include "platform/text/cp437.h"

namespace {

// Holds one hook at a time: setting another replaces it, and null turns it off.
AfterHallOfFameHook afterHallOfFame = nullptr;

// Ends the line only when newline is set, so one sentence can be built from several calls in
// different colors.
void Say(uint8_t color, uint8_t mono, std::string_view text, bool newline = false) {
  DoorColor(color, mono);
  DoorWrite(text, newline);
}

void ShowFinalScore(int32_t score, bool scoreIsMoney) {
  if (scoreIsMoney) {
    Say(Brown, LightGray, "Your game has ended.  Your final holdings are worth ");
    Say(Yellow, White, "$");
    Say(LightGreen, White, IntToText(score, 0));
    Say(Brown, LightGray, ".", true);
  } else {
    Say(Brown, LightGray, "Your game has ended. Your final score is ");
    Say(Yellow, White, IntToText(score, 0));
    Say(Brown, LightGray, " points.", true);
  }
}

// A known caller is not asked, and the name returned is the one Qualifies counts against the
// limit. A typed name is not counted, since Qualifies skips the limit when NameKnown is false.
std::string AskName() {
  Say(Red, LightGray, "You have qualified for the ");
  Say(LightRed, White, "Hall of Fame");
  if (TheDoor.CallerNameKnown) {
    Say(Red, LightGray, ".", true);
    return TheDoor.CallerName;
  }
  Say(Red, LightGray, ", please enter your name:", true);
  DoorColor(LightCyan, White);
  std::string name;
  DoorReadLine(name);
  return name;
}

void ShowHallOfFame(const HallOfFame& hof) {
  DoorWindow(1, 1, 80, TheDoor.ScreenRows);
  // The prompt goes on row 24, or on the last row of a shorter screen: with 20 rows it goes on row
  // 20.
  DoorGotoXY(1, std::min<uint8_t>(24, TheDoor.ScreenRows));
  Say(Brown, LightGray, "Press almost any key to see the Hall of Fame. ");
  // Keys struck earlier are dropped, or one of them would answer the prompt before it is read.
  FlushInput();
  DoorReadKey();
  // Without a caller's name, clearing the screen no longer redraws the
  // status line over the list.
  TheDoor.CallerNameKnown = false;
  DoorClearScreen();
  Say(LightCyan, White, PadLeft(ProductName(), 50));
  Say(LightGreen, White, " Hall Of Fame", true);
  Say(Brown, LightGray, PadLeft("Player  Rank       Amount    Date", 67), true);
  for (int i = 1; i <= ThisMonthSlots; ++i) {
    const ScoreEntry& e = hof.Table.Slot[i];
    // Unused slots hold 0. The rank shown is the slot's number, so a skipped slot does not
    // renumber those after it.
    if (e.Amount <= 0) continue;
    // A name from the BBS's drop file is shown, never obeyed.
    std::string row = PadLeft(ControlBytesMarked(EntryName(e)), 40) + IntToText(i, 5) +
                      IntToText(e.Amount, 14) + IntToText(e.Month, 5) + "/" + IntToText(e.Day, 0) +
                      "/" + IntToText(e.Year, 0);
    // NewSlot counts only when Placed is set. This test comes before the one for slot 1, so a new
    // leader gets the arrow and its color.
    if (hof.Placed && i == hof.NewSlot) {
      DoorColor(LightBlue, White);
      row += " <--";
    } else if (i == 1) {
      DoorAttr(White);
    } else {
      DoorColor(Green, LightGray);
    }
    DoorWrite(row, true);
  }
  DoorWrite("", true);
}

void ShowClosingLine(int32_t score, bool scoreIsMoney, bool newBest) {
  DoorWrite("", true);
  if (newBest) {
    Say(Brown, LightGray, "Your final amount was the ");
    Say(Yellow, White, "ALL-TIME BEST!!!", true);
    return;
  }
  Say(Brown, LightGray, "Your final amount was ");
  DoorColor(Yellow, White);
  if (scoreIsMoney) {
    DoorWrite("$", false);
    Say(LightGreen, White, IntToText(score, 0));
    Say(Brown, LightGray, ".", true);
  } else {
    DoorWrite(IntToText(score, 0), false);
    Say(Brown, LightGray, " points.", true);
  }
}

// Without a known time limit neither GameTimeUp nor the minutes left are looked at. With one, the
// minutes left must exceed PlayAgainMinutes: if that is 5, then 5 left is too few and 6 is enough.
bool PlayAgainOffered() {
  if (!TheDoor.PlayAgainAllowed) return false;
  if (!TheDoor.TimeLimitKnown) return true;
  return !TheDoor.GameTimeUp && MinutesLeft() > static_cast<int32_t>(TheDoor.PlayAgainMinutes);
}

bool AskPlayAgain() {
  if (TheDoor.TimeLimitKnown) {
    Say(Brown, LightGray, "You have less than ");
    // One is added so that "less than" holds: with MinutesLeft at 12 the line says 13.
    Say(Yellow, White, IntToText(MinutesLeft() + 1, 0));
    Say(Brown, LightGray, " minutes remaining.", true);
  }
  Say(Brown, LightGray, "Would you like to play again? [Y/N] ");
  FlushInput();
  DoorAttr(White);
  uint8_t key = 0;
  do {
    key = AsciiUpper(DoorReadKey());
  } while (key != 'Y' && key != 'N');
  DoorWrite(key == 'Y' ? "Yes" : "No", true);
  return key == 'Y';
}

// Draws a color at each call, so the two names in SayGoodbye may differ.
void BbsNameInColor() {
  DoorColor(static_cast<uint8_t>(Blue + Random(7)), White);  // blue to light grey
  DoorWrite(TheDoor.BbsName, false);
}

void SayGoodbye() {
  Say(Brown, LightGray, "Press almost any key to return to ");
  BbsNameInColor();
  Say(Brown, LightGray, ".");
  FlushInput();
  DoorReadKey();
  DoorWrite("", true);
  DoorWrite("", true);
  Say(Brown, LightGray, "Please wait.  Returning to ");
  BbsNameInColor();
  Say(Brown, LightGray, ".", true);
}

}  // namespace

bool EndOfGame(int32_t Score, std::string_view Title, bool Eligible, bool ScoreIsMoney,
               bool HigherIsBetter) {
  // Read before ShowHallOfFame clears the flag, both for the score rules and to restore it for
  // another game.
  const bool nameKnown = TheDoor.CallerNameKnown;
  const int32_t score = Score;

  HallOfFame hof;
  OpenHallOfFame(hof, Title);
  ShowFinalScore(score, ScoreIsMoney);

  ScoreRules rules;
  rules.Score = score;
  rules.Eligible = Eligible;
  rules.HigherIsBetter = HigherIsBetter;
  rules.NameKnown = nameKnown;
  rules.CallerName = TheDoor.CallerName;
  rules.Limit = TheDoor.HallOfFameLimit;
  // This test, on the table as it was opened, only decides whether to ask for a name. SaveScore
  // tests again under the update lock, so a caller who qualified here may still not be placed if
  // other nodes saved better scores meanwhile.
  if (Qualifies(hof.Table, rules, hof.LimitSlot)) {
    // The name is asked with no lock held; the score is then placed on the
    // table as it is by then, and saved before anything else waits for a key.
    const std::string name = AskName();
    SaveScore(hof, rules, name, Title);
  }

  ShowHallOfFame(hof);
  ShowClosingLine(score, ScoreIsMoney, hof.NewBest);
  // Runs whether or not the score was placed, and before the play-again question, so it comes once
  // for each game ended.
  if (afterHallOfFame != nullptr) afterHallOfFame(hof);

  // The offer is tested first, so a caller with too little time left goes straight to the goodbye
  // without being asked.
  if (PlayAgainOffered() && AskPlayAgain()) {
    TheDoor.CallerNameKnown = nameKnown;
    return true;
  }
  SayGoodbye();
  return false;
}

void SetAfterHallOfFame(AfterHallOfFameHook hook) {
  afterHallOfFame = hook;
}
