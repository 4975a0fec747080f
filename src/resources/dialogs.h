// The program's dialog templates.
#pragma once

#include "platform/user/dialog.h"

#include <span>

namespace resources {

// Numbers the dialogs: a template carries one of these ids and DialogBox takes it to choose the
// dialog, so no two may be equal.
constexpr win16::UINT DlgChangePassword = 2000;
constexpr win16::UINT DlgGetPassword = 2001;
constexpr win16::UINT DlgInvalidPassword = 2002;
constexpr win16::UINT DlgConfigure = 2003;
constexpr win16::UINT DlgGetLoginPassword = 2004;
constexpr win16::UINT DlgRelated = 101;

std::span<const win16::DialogTemplate* const> DialogTemplates();

} // namespace resources
