#include "platform/toolkit/qt/WindowFrame.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace tolvex::platform::qt {

namespace {

// The Motif window manager hints, as window managers still read them.
constexpr std::uint32_t kHintFunctions = 1U << 0;
constexpr std::uint32_t kHintDecorations = 1U << 1;
constexpr std::uint32_t kFunctionMove = 1U << 2;
constexpr std::uint32_t kFunctionMinimise = 1U << 3;
constexpr std::uint32_t kFunctionMaximise = 1U << 4;
constexpr std::uint32_t kFunctionClose = 1U << 5;
constexpr std::uint32_t kDecorBorder = 1U << 1;
constexpr std::uint32_t kDecorTitle = 1U << 3;
constexpr std::uint32_t kDecorMenu = 1U << 4;
constexpr std::uint32_t kDecorMinimise = 1U << 5;
constexpr std::uint32_t kDecorMaximise = 1U << 6;

xcb_atom_t Atom(xcb_connection_t* connection, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

} // namespace

void AskForSingleBorder(QWidget& window, FrameButtons buttons) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* connection = x11->connection();
    // Qt's own hints always allow resizing and ask for resize handles; these
    // replace them. The size hints stay as they are, so that a maximised
    // window can grow: a window whose least and largest sizes are equal is
    // one that many window managers will not maximise, and that none may
    // make larger than its largest size.
    std::uint32_t functions = kFunctionMove | kFunctionClose;
    std::uint32_t decorations = kDecorBorder | kDecorTitle | kDecorMenu;
    if (buttons == FrameButtons::MinimiseMaximiseClose) {
        functions |= kFunctionMinimise | kFunctionMaximise;
        decorations |= kDecorMinimise | kDecorMaximise;
    }
    const std::array<std::uint32_t, 5> hints{kHintFunctions | kHintDecorations, functions, decorations, 0, 0};
    const xcb_atom_t motif = Atom(connection, "_MOTIF_WM_HINTS");
    if (motif == XCB_ATOM_NONE) return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), motif, motif, 32,
                        static_cast<std::uint32_t>(hints.size()), hints.data());
    xcb_flush(connection);
}

} // namespace tolvex::platform::qt
