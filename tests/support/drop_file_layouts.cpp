/*
 * Builds drop files in memory and returns them as strings or lines; nothing is written to disk.
 * The binary ones start from a filled buffer of the full record size, and fields are overwritten
 * in place, so offsets do not shift.
 */
#include "tests/support/drop_file_layouts.h"

#include <algorithm>
#include <cmath>

std::vector<std::string> TextLines(int count, const std::map<int, std::string>& set) {
  std::vector<std::string> lines(static_cast<std::size_t>(count));
  // at() throws for a line number of 0 or above count, so a mistyped table fails at once.
  for (const auto& [n, text] : set) lines.at(static_cast<std::size_t>(n - 1)) = text;
  return lines;
}

std::array<uint8_t, 4> ToMbf(double value) {
  if (value == 0) return {0, 0, 0, 0};
  // 3600 is 0.87890625 times 2 to the 12th: the mantissa is 0xE10000 and the result 00 00 61 8C.
  // The mantissa's top bit is always 1 and so is not stored; the sign takes its place.
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);  // in [0.5, 1)
  const auto mantissa = static_cast<uint32_t>(std::lround(std::ldexp(fraction, 24)));
  return {static_cast<uint8_t>(mantissa & 0xFF), static_cast<uint8_t>((mantissa >> 8) & 0xFF),
          static_cast<uint8_t>(((mantissa >> 16) & 0x7F) | (value < 0 ? 0x80 : 0)),
          static_cast<uint8_t>(exponent + 128)};
}

namespace {

void Put(std::string& bytes, std::size_t offset, const std::string& text, std::size_t width) {
  // Both lengths are the same, so the buffer keeps its size; a longer text is cut to width, and a
  // shorter one leaves the fill behind it.
  bytes.replace(offset, std::min(width, text.size()), text.substr(0, width));
}

void PutWord(std::string& bytes, std::size_t offset, int16_t value) {
  // Low byte first; going through unsigned makes -1 come out as FF FF.
  const auto u = static_cast<uint16_t>(value);
  bytes[offset] = static_cast<char>(u & 0xFF);
  bytes[offset + 1] = static_cast<char>(u >> 8);
}

}  // namespace

std::string PcBoardSys(const std::string& name, int16_t minutes, uint8_t portByte) {
  std::string bytes(128, ' ');
  bytes.replace(0, 9, "-1 0 -1 0");
  Put(bytes, 84, name, 25);
  PutWord(bytes, 109, minutes);
  bytes[125] = static_cast<char>(portByte);
  return bytes;
}

std::string OldPcBoardSys(const std::string& name, double seconds, char localFlag) {
  std::string bytes(128, ' ');
  bytes[10] = localFlag;
  Put(bytes, 14, name, 25);
  const auto mbf = ToMbf(seconds);
  for (std::size_t i = 0; i < 4; ++i) bytes[76 + i] = static_cast<char>(mbf[i]);
  return bytes;
}

std::string LastUserDat(const std::string& detail, const std::string& name, uint8_t rowsByte,
                        uint8_t localFlag, uint8_t port, int16_t minutes) {
  std::string bytes(1100, '\0');
  Put(bytes, 0, detail, 36);
  Put(bytes, 104, name, 32);
  bytes[173] = static_cast<char>(rowsByte);
  bytes[1024] = static_cast<char>(localFlag);
  bytes[1026] = static_cast<char>(port);
  PutWord(bytes, 1030, minutes);
  return bytes;
}

std::vector<std::string> Door32Sys(const std::string& commType, const std::string& handle,
                                   const std::string& realName, const std::string& alias,
                                   const std::string& minutes, const std::string& record) {
  return {commType, handle, "38400", "Kettle Creek 1.2", record, realName, alias, "30",
          minutes,  "1",    "3"};
}
