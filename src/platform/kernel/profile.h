// Profile files: INI files of sections and key=value lines in the platform's settings folder.
#pragma once

#include "platform/types.h"

#include <string>

namespace win16 {

UINT GetPrivateProfileInt(const char* section, const char* key, INT defaultValue, const char* file);
// The key's value read as a decimal number (16 bits), or the default when the key is absent.

INT GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* buffer, INT capacity, const char* file);
// Copies the key's value (or the default), cut to capacity - 1 bytes; returns the bytes copied.

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);
// Sets the key, creating section and file as needed; a null value removes the key and a null
// key the section. Every other line stays as it was. FALSE when the file cannot be written.

namespace profile {

std::string Directory();
// $XDG_CONFIG_HOME/dintels, or ~/.config/dintels.

std::string PathOf(const char* file);
// Where a bare profile file name lives; empty for a name that is not a bare file name.

} // namespace profile
} // namespace win16
