// Text from outside (another board, a settings file, a caller) that reaches
// terminals, logs and bulletins: whether it holds a control byte, and a copy
// with every control byte made harmless.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// No control byte: nothing below 20h, and no 7Fh.
bool PrintableText(std::string_view text);
// Whether text holds a C1 control as UTF-8 encodes it (C2h and 80h-9Fh: CSI
// is C2h 9Bh), which a UTF-8 terminal obeys: a packet is refused for one.
bool HasUtf8C1Control(std::string_view text);
// text with every control byte made a "?" (and the second byte of a UTF-8 C1
// control) and cut to capacity: what this board puts in a packet of its own
// callers' names and its board name.
std::string CleanText(std::string_view text, std::size_t capacity);
