/*
 * Maps the letter of a drop-file option to the file's name, its layout and the reader that
 * understands it. FindDropFileDirective picks the table entry, and ReadDropFile takes it from
 * there: NameDropFile works out the file name and removes any node number from the argument, then
 * the entry's Reader decides which function gets both. The table is constant, and the only state
 * touched directly here is TheDoor.DropFileRead, for the directive that has no file.
 */
#include "door/startup/drop_file_table.h"

#include "door/startup/fatal_error.h"
#include "door/state/door_state.h"
#include "platform/text/ascii.h"

namespace {

constexpr DropFileDirective Directives[] = {
    {.Letter = 'S',
     .Reader = DropReader::Text,
     .FileName = "Door.Sys",
     .Text = {.NameLine = 10,
              .TimeLine = 19,
              .RowsLine = 21,
              .PortLine = 1,
              .PortColumn = 4,
              .NodeLine = 4},
     .Note = "standard layout"},
    {.Letter = 'D',
     .Reader = DropReader::Text,
     .FileName = "Door.Sys",
     .Text = {.NameLine = 1, .TimeLine = 4, .PortLine = 2, .PortColumn = 1},
     .Note = "short layout"},
    {.Letter = 'T', .Reader = DropReader::Door32, .FileName = "DOOR32.SYS"},
    {.Letter = 'P',
     .Reader = DropReader::Offset,
     .FileName = "PCBoard.Sys",
     .Offset = {.NameOffset = 84,
                .NameLength = 25,
                .TimeOffset = 109,
                .PortOffset = 125,
                .Layout = OffsetLayout::PortDigit,
                .BlankAfterLostCarrier = true},
     .Note = "read by byte offsets"},
    {.Letter = '1',
     .Reader = DropReader::OldPcBoard,
     .FileName = "PCBoard.Sys",
     .Note = "old layout"},
    {.Letter = '7', .Reader = DropReader::OldPcBoard, .FileName = "Auntie.Sys"},
    {.Letter = '0', .Reader = DropReader::GtUser, .FileName = "GTUSER.BBS"},
    {.Letter = '2',
     .Reader = DropReader::Text,
     .FileName = "Jumper.Dat",
     .Node = NodeNumber::Digit,
     .NodeStem = "Jumper",
     .NodeExtension = ".Dat",
     .Text = {.NameLine = 5,
              .TimeLine = 8,
              .PortLine = 9,
              .PortColumn = 1,
              .Extra = TextExtraStep::Jumper}},
    {.Letter = '4',
     .Reader = DropReader::Text,
     .FileName = "Chain.Txt",
     .Text = {.NameLine = 2,
              .TimeLine = 16,
              .TimeInMinutes = false,
              .RowsLine = 10,
              .PortLine = 21,
              .PortColumn = 1,
              .Extra = TextExtraStep::ChainTxt}},
    {.Letter = '5',
     .Reader = DropReader::Text,
     .FileName = "CurrUser.BBS",
     .Text = {.NameLine = 1, .TimeLine = 13, .PortLine = 6, .PortColumn = 1}},
    {.Letter = '6',
     .Reader = DropReader::Text,
     .FileName = "SFDoors.Dat",
     .Text = {.NameLine = 2,
              .TimeLine = 7,
              .PortLine = 6,
              .PortColumn = 1,
              .Extra = TextExtraStep::SfDoors}},
    {.Letter = 'F',
     .Reader = DropReader::Text,
     .FileName = "UserInfo.Txt",
     .Text =
         {.NameLine = 1, .TimeLine = 4, .TimeInMinutes = false, .PortLine = 5, .PortColumn = 1}},
    {.Letter = 'G',
     .Reader = DropReader::Text,
     .FileName = "CallInfo.BBS",
     .Text = {.NameLine = 1,
              .TimeLine = 5,
              .PortLine = 21,
              .PortColumn = 4,
              .Extra = TextExtraStep::CallInfoFirst},
     .Note = "first layout"},
    {.Letter = 'W',
     .Reader = DropReader::Text,
     .FileName = "CallInfo.BBS",
     .Text = {.NameLine = 1,
              .TimeLine = 5,
              .RowsLine = 23,
              .PortLine = 29,
              .PortColumn = 4,
              .Extra = TextExtraStep::CallInfoSecond},
     .Note = "second layout"},
    {.Letter = 'H',
     .Reader = DropReader::Text,
     .FileName = "Info.Txt",
     .Text = {.NameLine = 1,
              .TimeLine = 7,
              .PortLine = 3,
              .PortColumn = 1,
              .Extra = TextExtraStep::InfoTxt}},
    {.Letter = 'M',
     .Reader = DropReader::Text,
     .FileName = "Number.Txt",
     .Text =
         {.NameLine = 1, .TimeLine = 4, .TimeInMinutes = false, .PortLine = 5, .PortColumn = 1}},
    {.Letter = 'O',
     .Reader = DropReader::Offset,
     .FileName = "LastUser.Dat",
     .Node = NodeNumber::HexPair,
     .NodeStem = "LastUS",
     .NodeExtension = ".Dat",
     .Offset = {.NameOffset = 104,
                .NameLength = 32,
                .TimeOffset = 1030,
                .RowsOffset = 173,
                .PortOffset = 1026,
                .LocalFlagOffset = 1024,
                .Layout = OffsetLayout::PortIndexAndLocalFlag}},
    {.Letter = 'R',
     .Reader = DropReader::Text,
     .FileName = "DoorInfo.Def",
     .Node = NodeNumber::Digit,
     .NodeStem = "DorInfo",
     .NodeExtension = ".Def",
     .Text = {.NameLine = 7,
              .TimeLine = 12,
              .PortLine = 4,
              .PortColumn = 4,
              .Extra = TextExtraStep::DorInfo}},
    {.Letter = '9', .Reader = DropReader::NoFile, .Note = "no drop file"},
    // Error 3's text is followed by " file format not supported yet.".
    {.Letter = '3', .Reader = DropReader::Unsupported, .Refusal = "Opus-CBCS 1.13 "},
    {.Letter = '8', .Reader = DropReader::Unsupported, .Refusal = "Sapphire BBS "},
    {.Letter = 'U', .Reader = DropReader::Unsupported, .Refusal = "UBBS "},
};

// Anything but Digit is tested as hex, so the caller must rule out directives without a node
// number first; NameDropFile does so through its count of 0.
bool IsNodeCharacter(NodeNumber node, char c) {
  return node == NodeNumber::Digit ? IsAsciiDigit(c) : IsAsciiHexDigit(c);
}

}  // namespace

// The span, like the pointer FindDropFileDirective returns, refers to a static table and stays
// valid for the whole run.
std::span<const DropFileDirective> DropFileDirectives() {
  return Directives;
}

const DropFileDirective* FindDropFileDirective(char letter) {
  for (const DropFileDirective& directive : Directives)
    if (directive.Letter == AsciiUpper(letter)) return &directive;
  // Null tells the caller that the letter is not a drop-file option, so it can try the other
  // directives.
  return nullptr;
}

// A node number sits directly behind the letter. /R2C:\BBS gives DorInfo2.Def and the argument
// /RC:\BBS, so the reader sees the same form as without a number. /O1F\BBS gives LastUS1F.Dat and
// /O\BBS.
NamedDropFile NameDropFile(const DropFileDirective& directive, std::string_view argument) {
  const std::size_t count = directive.Node == NodeNumber::Digit     ? 1
                            : directive.Node == NodeNumber::HexPair ? 2
                                                                    : 0;
  // The length test comes first because the loop reads up to argument[1 + count]. Each character
  // must fit: in /OC:\BBS the C is a hex digit but the colon is not, so the C stays part of the
  // path.
  bool numbered = count > 0 && argument.size() >= 2 + count;
  for (std::size_t i = 0; numbered && i < count; ++i)
    numbered = IsNodeCharacter(directive.Node, argument[2 + i]);
  // Without a full node number the plain file name is used and the argument passes through
  // unchanged. The plain name can differ from the numbered one by more than the digit:
  // DoorInfo.Def against DorInfo2.Def.
  if (!numbered) return {std::string(directive.FileName), std::string(argument)};
  std::string rest(argument);
  // Erasing starts at index 2, which keeps the slash and the letter in front of the path.
  rest.erase(2, count);
  return {std::string(directive.NodeStem) + std::string(argument.substr(2, count)) +
              std::string(directive.NodeExtension),
          rest};
}

void ReadDropFile(const DropFileDirective& directive, std::string_view argument) {
  const NamedDropFile file = NameDropFile(directive, argument);
  // There is no default case, so a new DropReader value needs its own case here; without one its
  // option would be accepted and nothing read.
  switch (directive.Reader) {
    case DropReader::NoFile:
      // No reader runs for this directive, so the check for an earlier drop file and the mark for
      // later options are both made here.
      if (TheDoor.DropFileRead) FatalError(7, "");
      TheDoor.DropFileRead = true;
      break;
    case DropReader::Unsupported:
      // No break follows, so this depends on FatalError not returning; otherwise control would run
      // on into the Text case. Refusal is only the start of the message, which is why the table's
      // strings end in a space.
      FatalError(3, directive.Refusal);
    case DropReader::Text:
      ReadTextDropFile(file.Argument, file.FileName, directive.Text);
      break;
    case DropReader::Offset:
      ReadOffsetDropFile(file.Argument, file.FileName, directive.Offset);
      break;
    case DropReader::OldPcBoard:
      ReadOldPcBoardFile(file.Argument, file.FileName);
      break;
    case DropReader::GtUser:
      ReadGtUserFile(file.Argument, file.FileName);
      break;
    case DropReader::Door32:
      ReadDoor32File(file.Argument, file.FileName);
      break;
  }
}
