// The 8-bit character set of words (Windows-1252) and its conversion to UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace brivel {

// UTF-8 text to the 8-bit set; a character it cannot hold becomes '?'.
// Bytes that are not valid UTF-8 are taken as 8-bit characters already.
std::string toLocal(std::string_view utf8);
// 8-bit text to UTF-8.
std::string toUtf8(std::string_view local);
// True when the bytes are valid UTF-8 holding at least one non-ASCII character.
bool isNonAsciiUtf8(std::string_view bytes);

// A system text written in the source (UTF-8) in the 8-bit set of words.
// The result lives for the whole run; ASCII texts are returned as they are.
const char* localText(const char* utf8);

} // namespace brivel
