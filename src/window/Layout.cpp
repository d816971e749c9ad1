#include "window/Layout.h"

#include "window/Controls.h"
#include "window/Texts.h"

#include <array>

namespace tolvex {

namespace {

using platform::ControlKind;
using platform::ControlSpec;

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
        Label(controls::Label5, 16, 24, "\xB7\xFE\xCE\xF1\xC6\xF7\xC3\xFB\xA3\xBA", controls::tserver), // 服务器名：
        Edit(controls::tserver, 80, 20, 121, 0),
        Label(controls::Label6, 16, 64, "\xCA\xFD\xBE\xDD\xBF\xE2\xC3\xFB\xA3\xBA", controls::tdate), // 数据库名：
        Edit(controls::tdate, 80, 60, 121, 1),
        Label(controls::Label7, 16, 104, "\xB5\xC7\xC2\xBD\xD5\xCB\xBA\xC5\xA3\xBA", controls::tsa), // 登陆账号：
        Edit(controls::tsa, 80, 100, 121, 2),
        Label(controls::Label8, 16, 144, "\xB5\xC7\xC2\xBD\xC3\xDC\xC2\xEB\xA3\xBA", controls::tpass), // 登陆密码：
        [] {
            ControlSpec password = Edit(controls::tpass, 80, 140, 121, 3);
            password.password = true;
            return password;
        }(),
        Label(controls::Label1, 16, 180, "\xB1\xA8\xB1\xED\xC2\xB7\xBE\xB6\xA3\xBA", controls::treport), // 报表路径：
        Edit(controls::treport, 80, 176, 193, 4),
        {.name = controls::Button2, .kind = ControlKind::Button, .left = 272, .top = 176, .width = 25, .height = 21,
         .text = "....", .tabOrder = 9},
        {.name = controls::R1, .kind = ControlKind::RadioButton, .left = 48, .top = 208, .width = 113, .height = 17,
         .text = "\xD0\xB4\xC8\xEB\xD7\xA2\xB2\xE1\xB1\xED", .tabOrder = 5, .checked = true}, // 写入注册表
        {.name = controls::R2, .kind = ControlKind::RadioButton, .left = 160, .top = 208, .width = 113, .height = 17,
         .text = "\xD0\xB4\xC8\xEB\xCF\xB5\xCD\xB3\xCE\xC4\xBC\xFE", .tabOrder = 6}, // 写入系统文件
        {.name = controls::BitBtn1, .kind = ControlKind::BitButton, .left = 40, .top = 240, .width = 57, .height = 25,
         .text = "\xB2\xE2\xCA\xD4", .tabOrder = 7}, // 测试
        {.name = controls::BitBtn2, .kind = ControlKind::BitButton, .left = 128, .top = 240, .width = 57, .height = 25,
         .text = "\xB1\xA3\xB4\xE6", .tabOrder = 8}, // 保存
        {.name = controls::Button1, .kind = ControlKind::Button, .left = 216, .top = 240, .width = 57, .height = 25,
         .text = "\xB9\xD8\xB1\xD5", .tabOrder = 10}, // 关闭
        {.name = controls::Image1, .kind = ControlKind::Image, .left = 208, .top = 16, .width = 105, .height = 105,
         .text = "logo", .description = "\xB9\xAB\xCB\xBE\xB1\xEA\xD6\xBE"}, // 公司标志
        {.name = controls::Memo1, .kind = ControlKind::Memo, .left = 24, .top = 272, .width = 313, .height = 65,
         .text = "1.\xD7\xA2\xB2\xE1\xB1\xED\xC4\xAC\xC8\xCF\xC2\xB7\xBE\xB6\xA3\xBA\r\n" // 1.注册表默认路径：
                 "HKEY_CURRENT_USER\\Software\\Tolvex\r\n"
                 "2.\xCF\xB5\xCD\xB3\xCE\xC4\xBC\xFE\xC4\xAC\xC8\xCF\xC2\xB7\xBE\xB6\xA3\xBA\r\n" // 2.系统文件默认路径：
                 "c:\\window\\system32\\sysconfig.ini",
         .tabOrder = 11, .readOnly = true, .borderless = true, .hasBackground = true,
         .background = {128, 128, 128}},
    }};
    return controls;
}();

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
