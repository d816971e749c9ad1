#pragma once
// The settings window as data: every control with its place, size, text and
// tab order. Each toolkit builds the window from this one table.
#include "platform/toolkit/Layout.h"

namespace tolvex {

const platform::FormSpec& SettingsFormLayout();

} // namespace tolvex
