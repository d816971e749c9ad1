#pragma once
// What the files of Win32Form share and nothing else needs.
#include "platform/toolkit/Toolkit.h"

namespace tolvex::platform::win32 {

// Button and BitButton: the kinds that Enter pushes when they have the focus.
bool IsPushButton(ControlKind kind);

} // namespace tolvex::platform::win32
