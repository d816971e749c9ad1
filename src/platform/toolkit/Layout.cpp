#include "platform/toolkit/Layout.h"

#include <algorithm>
#include <cmath>

namespace tolvex::platform {

namespace {

constexpr int kTextHeightAt96 = 13;

} // namespace

int LayoutTextHeight(double dotsPerInch) {
    return std::max(1, static_cast<int>(std::lround(kTextHeightAt96 * dotsPerInch / 96.0)));
}

int ScaleToTextHeight(int value, int textHeight) {
    // Rounded half away from zero; the product stays exact in a double.
    return static_cast<int>(std::lround(static_cast<double>(value) * textHeight / kTextHeightAt96));
}

} // namespace tolvex::platform
