// The whole program's game part: the screen check, the display-mode menu, the
// title, the play-again loop and the end of each game, in local play.
#include "game/game_main.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/mtask/multitasker.h"
#include "game/field.h"
#include "platform/console/keyboard.h"
#include "platform/host/host_exit.h"
#include "platform/host/idle.h"
#include "platform/host/random.h"
#include "tests/game/game_support.h"
#include "tests/support/game_keys.h"
#include "tests/support/local_stream.h"
#include "tests/support/program_end.h"
#include "tests/support/scratch_dir.h"

namespace {

struct GameMainTest : ::testing::Test {
  ScratchDir dir;
  void SetUp() override {
    StartLocalGame();
    TheTerminal.LocalColor = false;  // the menu's choice decides
    TheMultitasker.ProgramDir = dir / "";
    TheDoor.HallOfFamePath = dir / "DERHOF.TXT";
    TheDoor.BbsName = "Test Board";
  }
  // Runs GameMain to its end; the exit code.
  int Run() {
    return EndCode([] { GameMain(); });
  }
  // A step of the script that runs at its time instead of typing a key.
  static void At(int64_t atNs, std::function<void()> action) {
    FakeScheduleAt(atNs, std::move(action));
  }
  static void Type(const std::string& key) { KeyboardFeed(TheKeyboard, key, ClockNowNs()); }
  static int64_t Second(int n) { return ClockNowNs() + n * OneSecondNs; }
  static bool ScreenHas(const std::string& text) {
    for (int row = 1; row <= ConsoleRows; ++row)
      if (Row(row).find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(GameMainTest, QuittingAtOnceEndsOnMinusOneHundredAndEightyThousand) {
  std::string gameOver;
  // Menu: direct video in color; title: no instructions; quit; the hall of
  // fame; back to the BBS.
  const int64_t last = TypeKeys({"c", " ", "q", "y", " ", " "});
  At(last - OneSecondNs - 1,
     [&] { gameOver = CompareWithSnapshot(TheConsole, SnapshotDir, "main_game_over"); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(TheGame.Cash, -180000);
  EXPECT_TRUE(TheTerminal.LocalColor);
  EXPECT_EQ(gameOver, "");
  EXPECT_FALSE(PathExists(dir / "DERRBBS.DAT")) << "nothing placed";
  EXPECT_EQ(CompareWithSnapshot(TheConsole, SnapshotDir, "main_goodbye"), "");
}

TEST_F(GameMainTest, ShortScreenEndsBeforeTheMenu) {
  TheDoor.ScreenRows = 22;
  TypeKeys({" "});
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(ScreenHas("This game requires a minimum of 23 lines."));
  EXPECT_FALSE(ScreenHas("display mode"));
}

TEST_F(GameMainTest, TwentyThreeRowsAreEnough) {
  TheDoor.ScreenRows = 23;
  TypeKeys({"c", " ", "q", "y", " ", " "});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(TheGame.Cash, -180000);
}

TEST_F(GameMainTest, AvatarChoicesOnlyWithTheDirective) {
  CaptureLocalStream();
  // Without it "3" and "4" are ignored and the game runs in direct video.
  std::string menu;
  At(Second(1) - 1, [&] {
    for (int row = 1; row <= ConsoleRows; ++row) menu += Trimmed(row) + "\n";
  });
  TypeKeys({"3", "4", "C", " ", "q", "y", " ", " "});
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(TheTerminal.LocalMode, TerminalMode::DirectVideo);
  EXPECT_NE(menu.find("\"1\" ANSI Color"), std::string::npos) << menu;
  EXPECT_EQ(menu.find("AVATAR"), std::string::npos) << menu;

  // With it "3" switches the console to the AVATAR/1 emulation.
  StartLocalGame();
  CaptureLocalStream();
  TheMultitasker.ProgramDir = dir / "";
  TheDoor.AvatarAllowed = true;
  TerminalMode atTitle = TerminalMode::None;
  const int64_t last = TypeKeys({"3", " ", "q", "y", " ", " "});
  At(last - 4 * OneSecondNs - 1, [&] { atTitle = TheTerminal.LocalMode; });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(atTitle, TerminalMode::Avatar);
  EXPECT_NE(TakeLocalStream().find("DERRIKON MAP"), std::string::npos);
}

TEST_F(GameMainTest, MissingInstructionsAreReportedByTheirBareName) {
  std::string report;
  const int64_t last = TypeKeys({"c", "i", " ", "q", "y", " ", " "});
  At(last - 4 * OneSecondNs - 1, [&] { report = Trimmed(1) + "|" + Trimmed(2); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(report,
            "Unable to find the file : DERRIKON.INS|"
            "Please notify SysOp.  Press almost any key to continue.");
}

TEST_F(GameMainTest, InstructionsFromTheProgramDirectory) {
  WriteFileBytes(dir / "DERRIKON.INS", "C\r\n+      Drill where the geologists say.\r\nE\r\n");
  std::string shown;
  const int64_t last = TypeKeys({"c", "I", " ", "i", " ", "q", "y", " ", " "});
  At(last - 6 * OneSecondNs - 1, [&] { shown = Trimmed(1) + "|" + Trimmed(3); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(shown, "Drill where the geologists say.|Press almost any key to continue game.");
}

// The program's directory is used whole, however long: the instructions are
// found beside the program and never by a name cut short.
TEST_F(GameMainTest, InstructionsFromAProgramDirectoryOfAnyLength) {
  for (const std::size_t length : {60u, 68u, 70u, 79u, 80u, 90u, 150u, 300u}) {
    SetUp();
    const std::string where = MakeDirectoryOfLength(dir / std::to_string(length), length);
    TheMultitasker.ProgramDir = where + "/";
    WriteFileBytes(where + "/DERRIKON.INS", "C\r\n+      Drill where the geologists say.\r\nE\r\n");
    std::string shown;
    const int64_t last = TypeKeys({"c", "I", " ", "q", "y", " ", " "});
    At(last - 4 * OneSecondNs - 1, [&] { shown = Trimmed(1); });
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(shown, "Drill where the geologists say.") << length;
  }
}

TEST_F(GameMainTest, PlayAgainStartsAFreshGame) {
  TheDoor.PlayAgainAllowed = true;
  std::string secondPrompt;
  const int64_t last = TypeKeys({"c", " ", "q", "y", " ", "y", "q", "y", " ", "n", " "});
  // The second game's first prompt, while its "q" is awaited.
  At(last - 4 * OneSecondNs - 1, [&] { secondPrompt = Trimmed(18); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(secondPrompt, "You have 10 wells left, and $1000000 in cash.");
  EXPECT_EQ(TheGame.Cash, -180000);
}

TEST_F(GameMainTest, TimeUpOffersNoFurtherGame) {
  TheDoor.PlayAgainAllowed = true;
  TheDoor.TimeLimitKnown = true;
  TheDoor.TimeLeftTicks = 2 * TicksPerMinute;
  TypeKeys({"c", " "}, -1, true);
  // Three minutes at the prompt, then the map, the hall of fame and goodbye.
  TypeKeys({"m", " ", " "}, Second(200));
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(TheDoor.GameTimeUp);
  EXPECT_EQ(TheGame.Cash, -180000);
  EXPECT_FALSE(ScreenHas("play again"));
  EXPECT_TRUE(ScreenHas("Returning to Test Board"));
}

TEST_F(GameMainTest, AGameWithAWellAndMoneyLeftEntersTheHallOfFame) {
  // The field is the generator's; the first prospect is made a known shallow
  // show once it exists, and the strike's draws are scripted then.
  int row = 0, col = 0;
  At(Second(3) - 1, [&] {
    for (int n = 0; n < FieldRows * FieldCols && row == 0; ++n)
      if (TheGame.Field[n].Prospect) {
        row = n / FieldCols + 1;
        col = n % FieldCols + 1;
      }
    SiteAt(row, col) = Site{true, false, true, 4000, Shallow};
    ScriptRandom({9, 2, 0, 800, 4, 75});  // grade 3, gas only, 1160 a day
  });
  At(Second(3), [&] { Type(std::string(1, static_cast<char>('0' + row - 1))); });
  At(Second(4), [&] { Type(std::string(1, static_cast<char>('A' + col - 1))); });
  TypeKeys({"c", " "}, Second(1), true);
  TypeKeys({"y", " ", " ", "q", "y", "Tester\r", " ", " "}, Second(5));
  EXPECT_EQ(Run(), 0);
  // 1,000,000 - 10,000 + 2,432,802, then the settlement with 21,168,840 in reserves.
  EXPECT_EQ(TheGame.WellList[1].Earnings, 2432802);
  EXPECT_EQ(TheGame.Cash, 3422802 - 1180000 + 6350652);
  EXPECT_TRUE(PathExists(dir / "DERRBBS.DAT"));
  EXPECT_TRUE(ScreenHas("Tester"));
  EXPECT_TRUE(ScreenHas(" <--"));
}

}  // namespace
