#pragma once
// What a top-level window asks of the window manager for its frame.
#include <QWidget>

namespace tolvex::platform::qt {

enum class FrameButtons { CloseOnly, MinimiseMaximiseClose };

// A single border: the window moves and closes, its edges cannot be dragged,
// and with MinimiseMaximiseClose it can be minimised and maximised, as a
// Windows window without a thick frame. Call it before the window is mapped
// (from its showEvent): a window manager reads the hints when it frames the
// window. Without an X11 display (the offscreen platform) it does nothing.
void AskForSingleBorder(QWidget& window, FrameButtons buttons);

} // namespace tolvex::platform::qt
