/*
 * Plays the end of a game, from the final score to the caller's leaving or next game, on a doubled
 * line with a fake clock and scripted random draws. SetUp puts the session into global state that
 * the door reads, so a test makes its own changes after it. Keystrokes are scheduled for clock
 * ticks before EndOfGame is called, because that call runs the whole dialogue before it returns.
 * The tests then compare the text sent, the colors on the sysop's console, the saved score table
 * and the bulletin. EndOfGame returns true when the caller takes another game.
 */
#include "door/shell/end_of_game.h"

#include <gtest/gtest.h>

#include <string>

#include "door/mtask/multitasker.h"
#include "door/shell/hall_of_fame.h"
#include "door/state/door_state.h"
#include "door/term/output.h"
#include "platform/host/clock.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/host/random.h"
#include "platform/text/console.h"
#include "tests/support/comm_double.h"
#include "tests/support/door_env.h"
#include "tests/support/program_end.h"
#include "tests/support/scratch_dir.h"

namespace {

// A caller on a plain-text line, so that what the door sends is the text
// itself; colors are read back from the sysop's console.
class EndOfGameFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes first, since everything after it would be lost to it.
    ResetDoorEnvironment();
    OpenRemoteSession(fossil);
    TheTerminal.RemoteMode = TerminalMode::Ascii;
    TheDoor.LocalEcho = true;  // the sysop watches
    TheTerminal.LocalColor = true;
    TheClock.FakeLocal = DateOf(2026, 4, 9);
    StartTimer();
    TheMultitasker.ProgramDir = dir / "";
    // Six days before the clock's date, so a score dated 4/9 shows that the day is taken from the
    // clock and not from the start of the call.
    TheMultitasker.StartDate = DateOf(2026, 4, 3);
    TheDoor.HallOfFamePath = dir / "DERHOF.TXT";
    TheDoor.BbsName = "Oil Town BBS";
    TheDoor.PlayAgainAllowed = true;
  }
  // The global must not go on pointing at a double that ends with the fixture.
  void TearDown() override { TheFossil = nullptr; }

  // The caller types bytes when the clock reaches tick n; every wait of the
  // door flushes its input first, so each answer comes at its own moment.
  void CallerTypesAt(int64_t tick, std::string bytes) {
    // The bytes are copied into the scheduled call, because the argument is gone by the time the
    // tick comes.
    FakeScheduleAt(AtTick(tick), [this, bytes] { fossil.Script(bytes); });
  }

  // Row of the sysop's console holding text, or 0.
  int RowWith(std::string_view text) {
    // Rows count from 1, which leaves 0 free for no match. The topmost match wins, so the text
    // looked for has to be particular enough, as "Alice    1" is.
    for (int row = 1; row <= ConsoleRows; ++row)
      if (ConsoleRowText(TheConsole, row).find(text) != std::string::npos) return row;
    return 0;
  }

  FossilDouble fossil;
  ScratchDir dir;
};

// The 42 spaces and the 8 letters of the product's name make 50 columns. Names in the list end at
// column 40 in the same way: 35 spaces before Alice, 31 before Bob Smith.
const std::string Heading = std::string(42, ' ') + "Derrikon Hall Of Fame\r\n" +
                            std::string(34, ' ') + "Player  Rank       Amount    Date\r\n";

TEST_F(EndOfGameFlow, AFirstScoreIsEnteredShownAndSavedThenTheCallerLeaves) {
  CallerTypesAt(10, "Alice\r");
  CallerTypesAt(20, " ");
  CallerTypesAt(30, "x");  // not an answer
  CallerTypesAt(31, "n");
  CallerTypesAt(40, "q");
  // The two draws color the BBS's name in the two farewell lines. Each shows as the draw plus 1: 2
  // gives attribute 3 in the first line, and 5 gives 6 in the second.
  ScriptRandom({2, 5});
  EXPECT_FALSE(EndOfGame(123456, "Drillers", true, false, true));

  EXPECT_EQ(fossil.TakeSent(),
            "Your game has ended. Your final score is 123456 points.\r\n"
            "You have qualified for the Hall of Fame, please enter your name:\r\n"
            "Alice\r\n"
            "Press almost any key to see the Hall of Fame. \x0c" +
                Heading + std::string(35, ' ') +
                "Alice    1        123456    4/9/2026 <--\r\n"
                "\r\n"
                "\r\n"
                "Your final amount was the ALL-TIME BEST!!!\r\n"
                "Would you like to play again? [Y/N] No\r\n"
                "Press almost any key to return to Oil Town BBS.\r\n\r\n"
                "Please wait.  Returning to Oil Town BBS.\r\n");

  // The new row in light blue, the BBS's name in the drawn colors.
  const int row = RowWith("Alice    1");
  ASSERT_GT(row, 0);
  // Columns count from 1, so after 35 spaces the name begins at 36. The row's text and its blank
  // fill 72 columns, which puts the arrow at 73.
  EXPECT_EQ(ConsoleCellAt(TheConsole, 36, row).Attr, 0x09);
  EXPECT_EQ(ConsoleCellAt(TheConsole, 72, row).Ch, ' ');
  EXPECT_EQ(ConsoleCellAt(TheConsole, 73, row).Ch, '<');
  const int bye = RowWith("Returning to Oil Town BBS.");
  ASSERT_GT(bye, 0);
  // "Please wait.  Returning to " is 27 characters, so the BBS's name begins at 28; in the line
  // two rows above, 34 characters come before it.
  EXPECT_EQ(ConsoleCellAt(TheConsole, 28, bye).Attr, 0x06);
  EXPECT_EQ(ConsoleCellAt(TheConsole, 35, bye - 2).Attr, 0x03);

  const ScoreTable t = DecodeScoreTable(ReadFileBytes(dir / "DERRBBS.DAT"));
  EXPECT_EQ(EntryName(t.Slot[1]), "Alice");
  // A first score also becomes the all-time best, which has a slot of its own beside the list.
  EXPECT_EQ(t.Slot[AllTimeBestSlot].Amount, 123456);
  EXPECT_TRUE(PathExists(dir / "DERHOF.TXT"));
}

TEST_F(EndOfGameFlow, AKnownCallerTakesAnotherGameWhileTimeIsLeft) {
  TheDoor.CallerName = "Bob Smith";
  TheDoor.CallerNameKnown = true;
  TheDoor.TimeLimitKnown = true;
  // The 100 spare ticks cover the time the dialogue uses before the question. The caller's key
  // comes at tick 20, so 30 whole minutes are still left and the line says "less than 31".
  TheDoor.TimeLeftTicks = 30 * TicksPerMinute + 100;  // 30 whole minutes at the question
  CallerTypesAt(20, " ");
  CallerTypesAt(30, "y");
  EXPECT_TRUE(EndOfGame(5000, "Drillers", true, true, true));

  EXPECT_EQ(fossil.TakeSent(),
            "Your game has ended.  Your final holdings are worth $5000.\r\n"
            "You have qualified for the Hall of Fame.\r\n"
            "Press almost any key to see the Hall of Fame. \x0c" +
                Heading + std::string(31, ' ') +
                "Bob Smith    1          5000    4/9/2026 <--\r\n"
                "\r\n"
                "\r\n"
                "Your final amount was the ALL-TIME BEST!!!\r\n"
                "You have less than 31 minutes remaining.\r\n"
                "Would you like to play again? [Y/N] Yes\r\n");
  EXPECT_TRUE(TheDoor.CallerNameKnown);  // back for the next game
}

TEST_F(EndOfGameFlow, ACallersNameWithControlBytesIsShownAndWrittenNeverObeyed) {
  // The name as the BBS's drop file gave it: kept as it came, shown as text.
  const std::string evil = "Evil\x1b[2J\x1b[31mRed";
  TheDoor.CallerName = evil;
  TheDoor.CallerNameKnown = true;
  CallerTypesAt(20, " ");
  CallerTypesAt(30, "n");
  CallerTypesAt(40, "q");
  ScriptRandom({2, 5});
  EndOfGame(5000, "Drillers", true, true, true);
  const std::string sent = fossil.TakeSent();
  // Each control byte is replaced by one question mark, so the name keeps its 16 characters and 24
  // spaces still bring it to column 40.
  EXPECT_NE(sent.find(std::string(24, ' ') + "Evil?[2J?[31mRed    1          5000"),
            std::string::npos)
      << sent;
  EXPECT_EQ(sent.find('\x1b'), std::string::npos) << sent;
  const std::string bulletin = ReadFileBytes(dir / "DERHOF.TXT");
  EXPECT_NE(bulletin.find(std::string(24, ' ') + "Evil?[2J?[31mRed       5000 4/9/2026\r\n"),
            std::string::npos)
      << bulletin;
  // The bulletin is shown to callers as well, so it must be as free of escapes as the line itself.
  EXPECT_EQ(bulletin.find('\x1b'), std::string::npos);
  // The stored record keeps the name as it came, in its place of the layout.
  const ScoreTable t = DecodeScoreTable(ReadFileBytes(dir / "DERRBBS.DAT"));
  EXPECT_EQ(EntryName(t.Slot[1]), evil);
}

TEST_F(EndOfGameFlow, NoQuestionWhenNoMoreThanThePlayAgainMinutesAreLeft) {
  // The table is written beforehand with two places taken and the rest empty, so a score of 950
  // would have qualified on its amount alone.
  ScoreTable t = NewScoreTable(DateOf(2026, 4, 1));
  SetEntryName(t.Slot[1], "Ann");
  t.Slot[1].Amount = 900;
  t.Slot[1].Day = 2;
  SetEntryName(t.Slot[2], "Cy");
  t.Slot[2].Amount = 800;
  t.Slot[2].Day = 5;
  WriteFileBytes(dir / "DERRBBS.DAT", EncodeScoreTable(t));
  TheDoor.CallerName = "Bob";
  TheDoor.CallerNameKnown = true;
  TheDoor.TimeLimitKnown = true;
  // Exactly at the limit: the spare ticks keep 10 whole minutes at the question, and 10 is not
  // enough to be asked.
  TheDoor.TimeLeftTicks = 10 * TicksPerMinute + 100;  // MinutesLeft 10 at the end
  CallerTypesAt(20, " ");
  CallerTypesAt(30, "\r");
  ScriptRandom({0, 6});
  // 950 would lead the list, but no well was drilled.
  EXPECT_FALSE(EndOfGame(950, "Drillers", false, true, true));

  EXPECT_EQ(fossil.TakeSent(),
            "Your game has ended.  Your final holdings are worth $950.\r\n"
            "Press almost any key to see the Hall of Fame. \x0c" +
                Heading + std::string(37, ' ') + "Ann    1           900    4/2/2026\r\n" +
                std::string(38, ' ') + "Cy    2           800    4/5/2026\r\n" +
                "\r\n"
                "\r\n"
                "Your final amount was $950.\r\n"
                "Press almost any key to return to Oil Town BBS.\r\n\r\n"
                "Please wait.  Returning to Oil Town BBS.\r\n");
  // The caller is leaving, so the name is forgotten; after a Yes it stays known.
  EXPECT_FALSE(TheDoor.CallerNameKnown);
  // Slot 1 in white, the others in green.
  EXPECT_EQ(ConsoleCellAt(TheConsole, 38, RowWith("Ann    1")).Attr, 0x0F);
  EXPECT_EQ(ConsoleCellAt(TheConsole, 39, RowWith("Cy    2")).Attr, 0x02);
  // The list was shown but nothing was entered, so the file is the same byte for byte and no
  // bulletin is made.
  EXPECT_EQ(ReadFileBytes(dir / "DERRBBS.DAT"), EncodeScoreTable(t));  // untouched
  EXPECT_FALSE(PathExists(dir / "DERHOF.TXT"));
}

TEST_F(EndOfGameFlow, PlayingAgainPastMidnightAtTheEndOfAMonthStartsTheNewMonthsList) {
  // The call began on the last evening of March.
  TheClock.FakeLocal = DateOf(2026, 3, 31);
  TheClock.FakeLocal.Hour = 23;
  TheClock.FakeLocal.Minute = 30;
  // The start date stays in March for all three games. The new month must therefore be seen from
  // the clock at the end of each game.
  TheMultitasker.StartDate = TheClock.FakeLocal;
  // Ann and Cy are given no day of their own; the 3/2 expected for them below comes from the date
  // the table is made with.
  ScoreTable march = NewScoreTable(DateOf(2026, 3, 2));
  SetEntryName(march.Slot[1], "Ann");
  march.Slot[1].Amount = 900;
  SetEntryName(march.Slot[2], "Cy");
  march.Slot[2].Amount = 800;
  SetEntryName(march.Slot[AllTimeBestSlot], "Zed");
  march.Slot[AllTimeBestSlot].Amount = 5000;
  WriteFileBytes(dir / "DERRBBS.DAT", EncodeScoreTable(march));
  TheDoor.CallerName = "Bob";
  TheDoor.CallerNameKnown = true;
  // Sets the local date and time just before each game ends. The ticks run on from game to game,
  // which is why the keystrokes below are scheduled from 10 up to 70.
  const auto endGameAt = [&](uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                             int32_t score) {
    TheClock.FakeLocal = DateOf(2026, month, day);
    TheClock.FakeLocal.Hour = hour;
    TheClock.FakeLocal.Minute = minute;
    return EndOfGame(score, "Drillers", true, false, true);
  };

  CallerTypesAt(10, " ");
  CallerTypesAt(20, "y");
  // 850 goes between Ann's 900 and Cy's 800, so March ends as Ann, Bob, Cy.
  EXPECT_TRUE(endGameAt(3, 31, 23, 58, 850));  // still March's list
  // Drops the first game's text, so the comparison below sees the second game's alone.
  fossil.TakeSent();
  CallerTypesAt(30, " ");
  CallerTypesAt(40, "y");
  EXPECT_TRUE(endGameAt(4, 1, 0, 15, 400));  // after midnight: April's list, March's three kept
  // Bob leads the new list with 400, but the line does not call it the best of all time: Zed's
  // 5000 outlives the change of month.
  EXPECT_EQ(fossil.TakeSent(),
            "Your game has ended. Your final score is 400 points.\r\n"
            "You have qualified for the Hall of Fame.\r\n"
            "Press almost any key to see the Hall of Fame. \x0c" +
                Heading + std::string(37, ' ') +
                "Bob    1           400    4/1/2026 <--\r\n"
                "\r\n"
                "\r\n"
                "Your final amount was 400 points.\r\n"
                "Would you like to play again? [Y/N] Yes\r\n");
  CallerTypesAt(50, " ");
  CallerTypesAt(60, "n");
  CallerTypesAt(70, " ");
  EXPECT_FALSE(endGameAt(4, 1, 0, 40, 600));  // the same April list

  const ScoreTable t = DecodeScoreTable(ReadFileBytes(dir / "DERRBBS.DAT"));
  const auto slot = [&](int i) {
    const ScoreEntry& e = t.Slot[i];
    return EntryName(e) + " " + std::to_string(e.Amount) + " " + std::to_string(e.Month) + "/" +
           std::to_string(e.Day);
  };
  // 600 goes in above the 400 of the same night. A caller may hold more than one place.
  EXPECT_EQ(slot(1), "Bob 600 4/1");
  EXPECT_EQ(slot(2), "Bob 400 4/1");
  EXPECT_EQ(t.Slot[3].Amount, 0);
  // The month before is kept from slot 21 on, in its own order, with Bob's late score in it.
  EXPECT_EQ(slot(21), "Ann 900 3/2");
  EXPECT_EQ(slot(22), "Bob 850 3/31");
  EXPECT_EQ(slot(23), "Cy 800 3/2");
  // The bulletin has to agree with the table as saved, so it is made again from the file and
  // compared whole.
  EXPECT_EQ(ReadFileBytes(dir / "DERHOF.TXT"),
            BulletinText(t, "Oil Town BBS", "Derrikon", "Drillers"));
}

TEST_F(EndOfGameFlow, ThePromptForTheListSitsOnRow24OrTheLastRow) {
  for (const uint8_t rows : {uint8_t{25}, uint8_t{23}}) {
    // Run again for each screen height to get a fresh session and clock; the sizes are set after
    // it because it resets them.
    SetUp();
    TheDoor.ScreenRows = rows;
    TheDoor.PlayAgainAllowed = false;
    int promptRow = 0;
    FakeScheduleAt(AtTick(20), [&] {
      // Looked up while the door waits at the prompt, since the screens that follow replace it.
      // Only then is the key given that lets the door go on.
      promptRow = RowWith("Press almost any key to see the Hall of Fame.");
      fossil.Script(" ");
    });
    CallerTypesAt(30, " ");
    EndOfGame(0, "Drillers", false, false, true);
    EXPECT_EQ(promptRow, rows == 25 ? 24 : 23);
    // Neither pass enters a score, and both use the same directory, so the check holds for the two
    // together.
    EXPECT_FALSE(PathExists(dir / "DERRBBS.DAT"));  // a missing file stays missing
  }
}

TEST_F(EndOfGameFlow, ALongProductNameGetsNoLeadingSpaces) {
  const std::string product(50, 'P');
  // 50 letters fill the whole width that Derrikon's 8 letters and 42 spaces make up, which leaves
  // no room for a space in front.
  SetConfigName(ProductNameSlot, product);
  TheDoor.PlayAgainAllowed = false;
  CallerTypesAt(20, " ");
  CallerTypesAt(30, " ");
  EndOfGame(0, "Drillers", false, false, true);
  EXPECT_NE(fossil.TakeSent().find("\x0c" + product + " Hall Of Fame\r\n"), std::string::npos);
}

TEST_F(EndOfGameFlow, TheScoreIsSavedBeforeTheCallerCanHangUp) {
  TheDoor.CallerName = "Dee";
  TheDoor.CallerNameKnown = true;
  // The caller drops at the prompt for the list.
  FakeScheduleAt(AtTick(20), [this] { fossil.Carrier = false; });
  // Without a carrier the door ends the program instead of returning, so the call is run through
  // EndCode, which expects an exit code of 0 here.
  EXPECT_EQ(EndCode([] { EndOfGame(777, "Drillers", true, false, true); }), 0)
      << "the door went on without a carrier";
  // The caller was gone before the list was shown, so finding the score in the file proves that it
  // was written ahead of that prompt.
  const ScoreTable t = DecodeScoreTable(ReadFileBytes(dir / "DERRBBS.DAT"));
  EXPECT_EQ(EntryName(t.Slot[1]), "Dee");
  EXPECT_EQ(t.Slot[1].Amount, 777);
}

}  // namespace
