#include "door/shell/end_of_game.h"

#include <algorithm>
#include <string>

#include "door/shell/hall_of_fame.h"
#include "door/state/door_state.h"
#include "door/term/input.h"
#include "door/term/output.h"
#include "door/term/status.h"
#include "platform/ascii.h"
#include "platform/random.h"

namespace {

void Say(uint8_t color, uint8_t mono, std::string_view text, bool newline = false) {
  DoorColor(color, mono);
  DoorWrite(text, newline);
}

void ShowFinalScore(int32_t score, bool scoreIsMoney) {
  if (scoreIsMoney) {
    Say(6, 7, "Your game has ended.  Your final holdings are worth ");
    Say(14, 15, "$");
    Say(10, 15, IntToText(score, 0));
    Say(6, 7, ".", true);
  } else {
    Say(6, 7, "Your game has ended. Your final score is ");
    Say(14, 15, IntToText(score, 0));
    Say(6, 7, " points.", true);
  }
}

std::string AskName() {
  Say(4, 7, "You have qualified for the ");
  Say(12, 15, "Hall of Fame");
  if (TheDoor.CallerNameKnown) {
    Say(4, 7, ".", true);
    return TheDoor.CallerName;
  }
  Say(4, 7, ", please enter your name:", true);
  DoorColor(11, 15);
  std::string name;
  DoorReadLine(name);
  return name;
}

void ShowHallOfFame(const HallOfFame& hof) {
  DoorWindow(1, 1, 80, TheDoor.ScreenRows);
  DoorGotoXY(1, std::min<uint8_t>(24, TheDoor.ScreenRows));
  Say(6, 7, "Press almost any key to see the Hall of Fame. ");
  FlushInput();
  DoorReadKey();
  // Without a caller's name, clearing the screen no longer redraws the
  // status line over the list.
  TheDoor.CallerNameKnown = false;
  DoorClearScreen();
  Say(11, 15, PadLeft(ProductName(), 50));
  Say(10, 15, " Hall Of Fame", true);
  Say(6, 7, PadLeft("Player  Rank       Amount    Date", 67), true);
  for (int i = 1; i <= ThisMonthSlots; ++i) {
    const ScoreEntry& e = hof.Table.Slot[i];
    if (e.Amount <= 0) continue;
    std::string row = PadLeft(EntryName(e), 40) + IntToText(i, 5) + IntToText(e.Amount, 14) +
                      IntToText(e.Month, 5) + "/" + IntToText(e.Day, 0) + "/" +
                      IntToText(e.Year, 0);
    if (hof.Placed && i == hof.NewSlot) {
      DoorColor(9, 15);
      row += " <--";
    } else if (i == 1) {
      DoorAttr(15);
    } else {
      DoorColor(2, 7);
    }
    DoorWrite(row, true);
  }
  DoorWrite("", true);
}

void ShowClosingLine(int32_t score, bool scoreIsMoney, bool newBest) {
  DoorWrite("", true);
  if (newBest) {
    Say(6, 7, "Your final amount was the ");
    Say(14, 15, "ALL-TIME BEST!!!", true);
    return;
  }
  Say(6, 7, "Your final amount was ");
  DoorColor(14, 15);
  if (scoreIsMoney) {
    DoorWrite("$", false);
    Say(10, 15, IntToText(score, 0));
    Say(6, 7, ".", true);
  } else {
    DoorWrite(IntToText(score, 0), false);
    Say(6, 7, " points.", true);
  }
}

bool PlayAgainOffered() {
  if (!TheDoor.PlayAgainAllowed) return false;
  if (!TheDoor.TimeLimitKnown) return true;
  return !TheDoor.GameTimeUp && MinutesLeft() > static_cast<int32_t>(TheDoor.PlayAgainMinutes);
}

bool AskPlayAgain() {
  if (TheDoor.TimeLimitKnown) {
    Say(6, 7, "You have less than ");
    Say(14, 15, IntToText(MinutesLeft() + 1, 0));
    Say(6, 7, " minutes remaining.", true);
  }
  Say(6, 7, "Would you like to play again? [Y/N] ");
  FlushInput();
  DoorAttr(15);
  uint8_t key = 0;
  do {
    key = AsciiUpper(DoorReadKey());
  } while (key != 'Y' && key != 'N');
  DoorWrite(key == 'Y' ? "Yes" : "No", true);
  return key == 'Y';
}

void BbsNameInColor() {
  DoorColor(static_cast<uint8_t>(Random(7) + 1), 15);
  DoorWrite(TheDoor.BbsName, false);
}

void SayGoodbye() {
  Say(6, 7, "Press almost any key to return to ");
  BbsNameInColor();
  Say(6, 7, ".");
  FlushInput();
  DoorReadKey();
  DoorWrite("", true);
  DoorWrite("", true);
  Say(6, 7, "Please wait.  Returning to ");
  BbsNameInColor();
  Say(6, 7, ".", true);
}

}  // namespace

bool EndOfGame(int32_t Score, std::string_view Title, bool Eligible, bool ScoreIsMoney,
               bool HigherIsBetter) {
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
  if (Qualifies(hof.Table, rules, hof.LimitSlot)) {
    // The name is asked with no lock held; the score is then placed on the
    // table as it is by then, and saved before anything else waits for a key.
    const std::string name = AskName();
    SaveScore(hof, rules, name, Title);
  }

  ShowHallOfFame(hof);
  ShowClosingLine(score, ScoreIsMoney, hof.NewBest);

  if (PlayAgainOffered() && AskPlayAgain()) {
    TheDoor.CallerNameKnown = nameKnown;
    return true;
  }
  SayGoodbye();
  return false;
}
