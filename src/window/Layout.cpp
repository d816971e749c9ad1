#include "window/Layout.h"

#include "window/Controls.h"
#include "window/Texts.h"

#include <array>

namespace tolvex {

namespace {

using platform::ControlKind;
using platform::ControlSpec;

// The layout is a table, one control to a line or two as the designer placed
// them; the formatter would give every field a line of its own.
// clang-format off
ControlSpec Edit(platform::ControlName name, int left, int top, int width, int tabOrder) {
    return {.name = name, .kind = ControlKind::Edit, .left = left, .top = top, .width = width, .height = 21,
            .text = "", .tabOrder = tabOrder};
}

// A label that names the field after it.
ControlSpec Label(platform::ControlName name, int left, int top, std::string_view text, platform::ControlName buddy) {
    return {.name = name, .kind = ControlKind::Label, .left = left, .top = top, .width = 60, .height = 13,
            .text = text, .buddy = buddy};
}

const std::array<ControlSpec, 18> kControls = [] {
    std::array<ControlSpec, 18> controls{{
        Label(controls::Label5, 16, 24, text::kLabelServer, controls::tserver),
        Edit(controls::tserver, 80, 20, 121, 0),
        Label(controls::Label6, 16, 64, text::kLabelDatabase, controls::tdate),
        Edit(controls::tdate, 80, 60, 121, 1),
        Label(controls::Label7, 16, 104, text::kLabelLogin, controls::tsa),
        Edit(controls::tsa, 80, 100, 121, 2),
        Label(controls::Label8, 16, 144, text::kLabelPassword, controls::tpass),
        [] {
            ControlSpec password = Edit(controls::tpass, 80, 140, 121, 3);
            password.password = true;
            return password;
        }(),
        Label(controls::Label1, 16, 180, text::kLabelReport, controls::treport),
        Edit(controls::treport, 80, 176, 193, 4),
        {.name = controls::Button2, .kind = ControlKind::Button, .left = 272, .top = 176, .width = 25, .height = 21,
         .text = "....", .tabOrder = 9},
        {.name = controls::R1, .kind = ControlKind::RadioButton, .left = 48, .top = 208, .width = 113, .height = 17,
         .text = text::kToRegistry, .tabOrder = 5, .checked = true},
        {.name = controls::R2, .kind = ControlKind::RadioButton, .left = 160, .top = 208, .width = 113, .height = 17,
         .text = text::kToIniFile, .tabOrder = 6},
        {.name = controls::BitBtn1, .kind = ControlKind::BitButton, .left = 40, .top = 240, .width = 57, .height = 25,
         .text = text::kTest, .tabOrder = 7},
        {.name = controls::BitBtn2, .kind = ControlKind::BitButton, .left = 128, .top = 240, .width = 57, .height = 25,
         .text = text::kSave, .tabOrder = 8},
        {.name = controls::Button1, .kind = ControlKind::Button, .left = 216, .top = 240, .width = 57, .height = 25,
         .text = text::kClose, .tabOrder = 10},
        {.name = controls::Image1, .kind = ControlKind::Image, .left = 208, .top = 16, .width = 105, .height = 105,
         .text = "logo", .description = text::kLogoDescription},
        {.name = controls::Memo1, .kind = ControlKind::Memo, .left = 24, .top = 272, .width = 313, .height = 65,
         .text = text::kDefaultPlaces,
         .tabOrder = 11, .readOnly = true, .borderless = true, .hasBackground = true,
         .background = {128, 128, 128}},
    }};
    return controls;
}();
// clang-format on

const platform::FormSpec kForm{
    .name = "frmset",
    .caption = text::kCaption,
    .left = 302,
    .top = 244,
    .clientWidth = 353,
    .clientHeight = 366,
    .fontName = "MS Sans Serif",
    .fontHeight = -11,
    .controls = kControls,
};

} // namespace

const platform::FormSpec& SettingsFormLayout() { return kForm; }

} // namespace tolvex
