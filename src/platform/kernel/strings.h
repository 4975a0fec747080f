// String functions of the old system, on Windows-1252 bytes.
#pragma once

#include "platform/types.h"

namespace win16 {

INT lstrlen(const char* text);
// Bytes before the terminating zero; 0 for null.

INT lstrcmpi(const char* a, const char* b);
// Compares ignoring letter case (Windows-1252): 0 when equal, else the sign of the difference.

char* AnsiUpper(char* text);
// Upper-cases the text in place, every Windows-1252 letter that has an upper-case form.

char AnsiUpperChar(char c);

INT wsprintf(char* buffer, const char* format, ...);
// Formats %u, %d, %i, %x, %X, %c, %s and %% (with l and field widths) into at most 1024 bytes.

} // namespace win16
