// Windows-1252 inside the platform, UTF-8 at the host boundary.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace win16 {

std::string Utf8FromAnsi(std::string_view ansi);
// Every Windows-1252 byte as its character in UTF-8; the five unassigned bytes map to U+FFFD.

std::optional<std::string> AnsiFromUtf8(std::string_view utf8);
// The Windows-1252 bytes for the text, or nothing when a character has no Windows-1252 byte.

std::string AnsiFromUtf8Lossy(std::string_view utf8);
// The same, with '?' for each character (or malformed byte) that Windows-1252 lacks.

bool IsUtf8(std::string_view bytes);
// Well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.

int Utf8SequenceLength(unsigned char lead);
// How many bytes the character that starts with this byte takes; 0 for a byte that starts none.

} // namespace win16
