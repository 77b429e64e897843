// The one output layer for both sides: the caller's terminal through the comm
// port and the sysop's console, each in its own emulation, each with an
// attribute cache so that a color already in force is not sent again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class TerminalMode : uint8_t { None = 0, Ascii = 1, Ansi = 2, Avatar = 3, DirectVideo = 4 };

struct OutputWindowRect {
  uint8_t WinLeft = 1, WinTop = 1, WinRight = 80, WinBottom = 24;
};

struct TerminalState {
  TerminalMode RemoteMode = TerminalMode::Ansi;
  TerminalMode LocalMode = TerminalMode::DirectVideo;
  bool RemoteColor = false;
  bool LocalColor = false;
  uint8_t RemoteAttr = 0x07;
  uint8_t LocalAttr = 0x07;
  uint8_t StartAttr = 0x07;
  OutputWindowRect OutputWindow{};
  uint8_t RemoteWindowLevel = 0;
  uint8_t LocalWindowLevel = 0;
  uint8_t SavedCol = 1, SavedRow = 1;
};

extern TerminalState TheTerminal;

// Where local output goes in the modes other than direct video: the process's
// standard output, in the real program; tests put a recorder in its place.
using LocalStreamWriter = void (*)(std::string_view bytes);
void SetLocalStreamWriter(LocalStreamWriter writer);

bool RemoteActive();
bool LocalActive();

void SendRemote(std::string_view text);
void WriteLocal(std::string_view text);
void DoorWrite(std::string_view text, bool newline);
std::string IntToText(int32_t value, uint8_t width);
std::string PadLeft(std::string_view text, uint8_t width);
void DoorGotoXY(uint8_t col, uint8_t row);
void DoorColor(uint8_t colorAttr, uint8_t monoAttr);
void DoorAttr(uint8_t attr);
void DoorBackground(uint8_t color);
void DoorClearScreen();
void DoorClearEol();
void DoorWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void DoorLineStart();
void DoorSaveCursor();
void DoorRestoreCursor();
void SetLocalMode(TerminalMode mode);
void SetRemoteAttr(uint8_t attr);
void SetLocalAttr(uint8_t attr);
uint16_t SaveAttrs();
void RestoreAttrs(uint16_t pair);
void TerminalInit();
void TerminalExit();

// Puts the terminal state back to load time (tests).
void ResetTerminalState();
