// How the window's layout scales with the screen's density, and where the
// window goes on screens too small for it.
#include "platform/toolkit/Layout.h"
#include "platform/toolkit/Placement.h"

#include <gtest/gtest.h>

namespace tolvex::platform {
namespace {

TEST(LayoutScale, FollowsTheWindowFontsTextHeightAtTheScreensDensity) {
    // 13 pixels of text at 96 pixels per inch; positions scale with it.
    const struct {
        double dpi;
        int textHeight;
        int scaled353; // the client width
    } cases[] = {{96, 13, 353}, {120, 16, 434}, {144, 20, 543}, {192, 26, 706}, {72, 10, 272}, {4, 1, 27}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dpi);
        const int textHeight = LayoutTextHeight(c.dpi);
        EXPECT_EQ(textHeight, c.textHeight);
        EXPECT_EQ(ScaleToTextHeight(353, textHeight), c.scaled353);
    }
}

TEST(PlaceOnScreen, KeepsTheLaidOutPlaceWhenItFitsElseMovesByTheLeast) {
    const struct {
        const char* name;
        ScreenRect window;
        ScreenRect area;
        ScreenPoint place;
    } cases[] = {
        {"fits", {302, 244, 353, 366}, {0, 0, 1024, 768}, {302, 244}},
        {"fits exactly at the corner", {671, 402, 353, 366}, {0, 0, 1024, 768}, {671, 402}},
        // 192 pixels per inch on 1280x1024: 706x732 at 604,488.
        {"too far right and down", {604, 488, 706, 732}, {0, 0, 1280, 1024}, {574, 292}},
        {"only too far down", {302, 244, 353, 366}, {0, 0, 800, 600}, {302, 234}},
        {"a panel at the top", {302, 10, 353, 366}, {0, 32, 1280, 992}, {302, 32}},
        {"a second screen to the left", {302, 244, 353, 366}, {-1280, 0, 1280, 1024}, {-353, 244}},
        {"larger than the area: against its top and left", {604, 488, 1412, 1464}, {0, 27, 1280, 997}, {0, 27}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScreenPoint place = PlaceOnScreen(c.window, c.area);
        EXPECT_EQ(place.x, c.place.x);
        EXPECT_EQ(place.y, c.place.y);
    }
}

} // namespace
} // namespace tolvex::platform
