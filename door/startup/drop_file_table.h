// The drop-file directives in one table: the letter, the file it names (with
// a node's own file), the reader and its parameters, and what --help says of
// it. The command line, --help and the fuzz targets all read this table, so a
// new format is one row here (and a reader, when none of those below fits).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "door/startup/drop_files.h"

enum class DropReader : uint8_t {
  NoFile,       // no drop file: the caller's details come from the options
  Unsupported,  // a format the door knows of and does not read: error 3
  Text,         // ReadTextDropFile with the row's Text parameters
  Offset,       // ReadOffsetDropFile with the row's Offset parameters
  OldPcBoard,   // ReadOldPcBoardFile
  GtUser,       // ReadGtUserFile
  Door32,       // ReadDoor32File
};

// Characters behind the letter that name a node's own file; they are taken out
// of the argument before its directory is looked at.
enum class NodeNumber : uint8_t {
  None,
  Digit,    // one decimal digit
  HexPair,  // two hexadecimal digits
};

struct DropFileDirective {
  char Letter = 0;  // upper case; the command line takes either
  DropReader Reader = DropReader::NoFile;
  std::string_view FileName = {};  // as the door asks for it; found whatever its case
  NodeNumber Node = NodeNumber::None;
  std::string_view NodeStem = {};  // a node's file: stem, number, extension
  std::string_view NodeExtension = {};
  TextReaderParams Text{};
  OffsetReaderParams Offset{};
  std::string_view Refusal = {};  // Unsupported: the format, as error 3 names it
  std::string_view Note = {};     // after the file's name in --help
};

// In the order --help lists them.
std::span<const DropFileDirective> DropFileDirectives();

// The row of a directive letter, in either case; null for a letter that
// names no drop-file directive.
const DropFileDirective* FindDropFileDirective(char letter);

struct NamedDropFile {
  std::string FileName;
  std::string Argument;  // the directive without its node number
};

// The file a directive's argument (as given, "/" and letter first) names.
NamedDropFile NameDropFile(const DropFileDirective& directive, std::string_view argument);

// Runs the directive: reads its drop file into the door state, or ends the
// program through FatalError.
void ReadDropFile(const DropFileDirective& directive, std::string_view argument);
