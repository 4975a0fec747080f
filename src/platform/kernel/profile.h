// Profile files: INI files of sections and key=value lines in the platform's settings folder.
#pragma once

#include "platform/types.h"

#include <string>
#include <string_view>

namespace win16 {

UINT GetPrivateProfileInt(const char* section, const char* key, INT defaultValue, const char* file);
// The key's value read as a decimal number (16 bits), or the default when the key is absent.

INT GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                            char* buffer, INT capacity, const char* file);
// Copies the key's value (or the default), cut to capacity - 1 bytes; returns the bytes copied.

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* file);
// Sets the key, creating section and file as needed; a null value removes the key and a null
// key the section. Every other byte stays as it was. FALSE when the file cannot be written,
// with the reason in profile::LastWriteFailure(); a file that cannot be read is never written.
// A name that would not read back as it is (a blank at either end, a ';' first, '=', '[', ']'
// or a line end in it) and a value with a line end are refused (BadText).

namespace profile {

std::string Directory();
// $XDG_CONFIG_HOME/dintels, else .config/dintels in the home folder ($HOME, or the password
// database's); empty when there is no usable home folder.

std::string PathOf(const char* file);
// Where a bare profile file name lives; empty for a name that is not a bare file name.

enum class Found { Unreadable, Absent, Present };

Found Read(const char* file, const char* section, const char* key, std::string& value);
// The key's stored text as it stands, without overrides; a missing file is Unreadable.

UINT NumberOf(std::string_view text);
// A stored text read as a number, as GetPrivateProfileInt reads it.

void BeginBatch(const char* file);
// Holds the writes to `file` until EndBatch, so that they are stored together.

BOOL EndBatch();
// Stores every write held since BeginBatch at once, or none of them: FALSE as for one write.

enum class Failure { None, BadText, NoHome, Folder, Lock, Read, NotAFile, Write, Replace };

struct WriteFailure {
    Failure what = Failure::None;
    int error = 0;    // errno; 0 where there is none
    std::string path; // the file or folder concerned
};

const WriteFailure& LastWriteFailure();
// Why the last write or batch failed; None after one that worked.

} // namespace profile
} // namespace win16
