// Text from outside (another board, a settings file, a caller) that reaches
// terminals, logs and bulletins: whether it holds a control byte, and a copy
// with every control byte made harmless.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// No control byte: nothing below 20h, and no 7Fh.
bool PrintableText(std::string_view text);
// text with every control byte made a "?" and cut to capacity.
std::string CleanText(std::string_view text, std::size_t capacity);
