// The program's string table.
#pragma once

#include "platform/kernel/module.h"

#include <span>

namespace resources {

// Gives the numbers by which the program's texts are looked up, and declares access to the table
// that holds them. Each number must be unique and have a row in strings.cpp; 1012 and 1013 are not
// assigned here.
constexpr win16::UINT StrDisplayName = 103;
constexpr win16::UINT StrPWProtectedKey = 1000;
constexpr win16::UINT StrProfileFile = 1001;
constexpr win16::UINT StrPasswordSection = 1002;
constexpr win16::UINT StrPasswordKey = 1003;
constexpr win16::UINT StrPasswordsDiffer = 1004;
constexpr win16::UINT StrChangePasswordCaption = 1005;
constexpr win16::UINT StrOldPasswordWrong = 1006;
constexpr win16::UINT StrProfileSection = 1007;
constexpr win16::UINT StrHelpFailed = 1008;
constexpr win16::UINT StrHelpFile = 1009;
constexpr win16::UINT StrOutOfMemory = 1010;
constexpr win16::UINT StrTryAgainIn = 1011;
constexpr win16::UINT StrKeyboardLayout = 1014;
constexpr win16::UINT StrCapsLockOn = 1015;
constexpr win16::UINT StrChecking = 1016;
constexpr win16::UINT StrLoginWrongWait = 1017;
constexpr win16::UINT StrLoginWrong = 1018;
constexpr win16::UINT StrNotTaken = 1019;
// The singular has its own text because its number is written out: it takes only the time, while
// StrTallyMany takes the count first and then the time.
constexpr win16::UINT StrTallyOne = 1020;
constexpr win16::UINT StrTallyMany = 1021;
constexpr win16::UINT StrPasswordLabel = 1022;
// Holds the wait of exactly one second, so unlike StrLoginWrongWait it has no placeholder.
constexpr win16::UINT StrLoginWrongWaitOne = 1023;

// The caption of the prompt, the notice, the settings and the help-failure message.
constexpr const char* SaverCaption = "Dintels Screen Saver";

std::span<const win16::StringResource> StringTable();

} // namespace resources
