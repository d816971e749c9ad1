#include "platform/toolkit/Placement.h"

#include <algorithm>

namespace tolvex::platform {

namespace {

int Fit(int start, int length, int areaStart, int areaLength) {
    const int latest = areaStart + areaLength - length; // as far as it may go and still fit
    return std::max(areaStart, std::min(start, latest));
}

} // namespace

ScreenPoint PlaceOnScreen(const ScreenRect& window, const ScreenRect& area) {
    return {Fit(window.left, window.width, area.left, area.width),
            Fit(window.top, window.height, area.top, area.height)};
}

} // namespace tolvex::platform
