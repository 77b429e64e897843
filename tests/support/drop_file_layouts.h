// Drop files made from their layouts, for the start-up tests.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// count lines, line n (from 1) holding set[n] and the others empty.
std::vector<std::string> TextLines(int count, const std::map<int, std::string>& set);

// The four bytes of a single-precision number in the Microsoft Binary Format.
std::array<uint8_t, 4> ToMbf(double value);

// PCBoard.Sys as read by offsets: 128 bytes, the name blank-padded at 84,
// minutes at 109 and the port byte at 125.
std::string PcBoardSys(const std::string& name, int16_t minutes, uint8_t portByte);

// PCBoard.Sys of the old fixed layout (also Auntie.Sys): 128 bytes, byte 10
// the local flag, the name blank-padded at 14, the seconds at 76.
std::string OldPcBoardSys(const std::string& name, double seconds, char localFlag);

// LastUser.Dat: 1100 bytes, the detail at 0 and the name at 104 (each
// NUL-padded), rows at 173, local flag at 1024, port at 1026, minutes at 1030.
std::string LastUserDat(const std::string& detail, const std::string& name, uint8_t rowsByte,
                        uint8_t localFlag, uint8_t port, int16_t minutes);

// DOOR32.SYS: its 11 lines, comm type on 1, handle on 2, baud 3, board 4,
// user record 5, real name 6, alias 7, security 8, minutes 9, emulation 10,
// node 11.
std::vector<std::string> Door32Sys(const std::string& commType, const std::string& handle,
                                   const std::string& realName, const std::string& alias,
                                   const std::string& minutes, const std::string& record = "12");
