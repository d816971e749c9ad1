#pragma once
// Where a window goes on the screen, a rule that needs no toolkit.
namespace tolvex::platform {

struct ScreenRect {
    int left, top, width, height;
};

struct ScreenPoint {
    int x, y;
    bool operator==(const ScreenPoint&) const = default;
};

// The top-left corner for `window` (its laid-out place and its whole size,
// frame included where known) inside `area`, the screen's part that windows
// may use: the laid-out place when the window fits there; otherwise moved by
// the least that brings it inside, and where it is larger than the area,
// against the area's left or top edge, so that the title bar stays on it.
ScreenPoint PlaceOnScreen(const ScreenRect& window, const ScreenRect& area);

} // namespace tolvex::platform
