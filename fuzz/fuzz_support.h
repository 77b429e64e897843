// What the fuzz targets share: the door put back to load time before every
// input, a scratch directory per target for the files an input becomes, and a
// caller who answers every prompt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line/fossil.h"

// The door as at load time, as every test starts it (fake clock, program ends
// thrown as ProgramExit), with the local stream recorded instead of written
// to standard output.
void FreshDoor();

// A directory of this process's own for the target named, made at first use
// and removed at exit. Its path is short, so names built on it stay within the
// door's 79 characters.
const std::string& ScratchDirFor(std::string_view target);

std::string_view AsText(const uint8_t* data, std::size_t size);

// text split at every separator (a separator at the end gives no empty last part).
std::vector<std::string> SplitAt(std::string_view text, char separator);

// The lines of a text file as the door reads them: ended by LF or CR LF, the
// last one perhaps by the end of the file, a Ctrl-Z at the very end dropped.
std::vector<std::string> TextFileLines(std::string_view file);

// text with every "%D" replaced by dir.
std::string WithDirectory(std::string_view text, const std::string& dir);

// A caller on line through a FOSSIL driver, typing from a script: each key
// once the door has sent AfterSent more bytes since the previous one (a key
// typed while text arrives), or at once when the door waits for a key before
// that. With the script done, the caller answers every wait with the next
// byte of Answer (N, then Enter: every prompt of the door ends on one of them,
// and neither is Escape). A purge drops what was typed and not yet read.
struct ScriptedKey {
  uint32_t AfterSent = 0;
  uint8_t Key = 0;
};

struct ScriptedCaller : FossilService {
  std::deque<ScriptedKey> Script;
  std::string Answer = "N\r";
  std::size_t AnswerAt = 0;
  std::deque<uint8_t> Typed;  // typed and not yet read by the door
  std::string Sent;           // the first bytes the door sent, up to a bound
  uint64_t SentCount = 0;
  uint64_t SentAtLastKey = 0;
  uint64_t Waits = 0;  // waits the caller answered
  bool Carrier = true;

  uint16_t Init(uint16_t port) override;
  uint16_t Status(uint16_t port) override;
  uint8_t Receive(uint16_t port) override;
  uint16_t TransmitNoWait(uint16_t port, uint8_t b) override;
  void PurgeInput(uint16_t port) override;
  void LowerDtr(uint16_t port) override;
  void Deinit(uint16_t port) override;
  std::string Identification(uint16_t port) override;

  // The door waits: the caller types the next key if none is waiting.
  void AnswerWait();
  // Scripted keys now due.
  void TypeDueKeys();
};

// A remote caller through caller on a fresh door: LocalOnly clear, the port
// open, the timer running, and a second of fake time between the caller's
// answers, which come only while the door waits.
void PutCallerOnLine(ScriptedCaller& caller);
