// The Qt window and its message boxes as a real window manager frames them:
// run by tests/tools/with_window_manager.sh on a display of its own, with
// jwm, which honours the size hints, the Motif hints and the EWMH actions.
// What the manager allows is read from the window's _NET_WM_ALLOWED_ACTIONS,
// where it is told, and what it does from the window's place and size.
#include "platform/toolkit/Toolkit.h"
#include "platform/toolkit/qt/QtDialogs.h"
#include "platform/toolkit/qt/QtForm.h"
#include "window/Controls.h"
#include "window/Layout.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tolvex::platform::qt {

namespace {

Application* application = nullptr;

xcb_connection_t* Connection() { return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection(); }

xcb_atom_t Atom(const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        Connection(), xcb_intern_atom(Connection(), 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

std::string AtomName(xcb_atom_t atom) {
    xcb_get_atom_name_reply_t* reply =
        xcb_get_atom_name_reply(Connection(), xcb_get_atom_name(Connection(), atom), nullptr);
    if (!reply) return {};
    std::string name(xcb_get_atom_name_name(reply), static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

// The 32-bit items of a property of a window; empty where it has none.
std::vector<uint32_t> Property(QWidget& window, const std::string& name, xcb_atom_t type) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        Connection(),
        xcb_get_property(Connection(), 0, static_cast<xcb_window_t>(window.winId()), Atom(name), type, 0, 1024),
        nullptr);
    std::vector<uint32_t> items;
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        items.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return items;
}

// The actions the window manager allows the window, without their prefix.
std::set<std::string> AllowedActions(QWidget& window) {
    std::set<std::string> actions;
    for (uint32_t atom : Property(window, "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM)) {
        const std::string name = AtomName(atom);
        const std::string prefix = "_NET_WM_ACTION_";
        actions.insert(name.rfind(prefix, 0) == 0 ? name.substr(prefix.size()) : name);
    }
    return actions;
}

struct Frame {
    int left = 0, right = 0, top = 0, bottom = 0;
};

Frame FrameExtents(QWidget& window) {
    const std::vector<uint32_t> e = Property(window, "_NET_FRAME_EXTENTS", XCB_ATOM_CARDINAL);
    if (e.size() != 4) return {};
    return {static_cast<int>(e[0]), static_cast<int>(e[1]), static_cast<int>(e[2]), static_cast<int>(e[3])};
}

// The client area's place on the screen and size, as the X server has them.
QRect ClientGeometry(QWidget& window) {
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(Connection(), xcb_get_geometry(Connection(), id), nullptr);
    if (!geometry) return {};
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        Connection(), xcb_translate_coordinates(Connection(), id, geometry->root, 0, 0), nullptr);
    QRect rect;
    if (at) rect = QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    std::free(at);
    std::free(geometry);
    return rect;
}

// Waits up to 5 s, running the event loop, until `done` holds.
bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000) return false;
        QTest::qWait(20);
    }
    return true;
}

// Framed: the manager has told the window its frame and its actions.
bool WaitUntilFramed(QWidget& window) {
    return WaitFor([&] { return FrameExtents(window).top > 0 && !AllowedActions(window).empty(); });
}

// A press of the first button at `from`, a slow drag to `to`, a release;
// the event loop runs meanwhile.
void Drag(QPoint from, QPoint to) {
    QStringList steps{
        "mousemove", "--sync", QString::number(from.x()), QString::number(from.y()), "sleep", "0.2", "mousedown", "1",
        "sleep",     "0.2"};
    for (int i = 1; i <= 6; ++i) {
        const QPoint at = from + (to - from) * i / 6;
        steps << "mousemove"
              << "--sync" << QString::number(at.x()) << QString::number(at.y()) << "sleep"
              << "0.05";
    }
    steps << "sleep"
          << "0.2"
          << "mouseup"
          << "1"
          << "sleep"
          << "0.3";
    QProcess xdotool;
    xdotool.start("xdotool", steps);
    ASSERT_TRUE(xdotool.waitForStarted()) << "xdotool did not start";
    ASSERT_TRUE(WaitFor([&] { return xdotool.state() == QProcess::NotRunning; })) << "xdotool did not end";
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().toStdString();
    QTest::qWait(200);
}

// The part of the screen where the window manager drew the window's title
// bar, from the frame's left edge; `width` columns of it.
QImage TitleBar(QWidget& window, int width) {
    const QRect client = ClientGeometry(window);
    const Frame frame = FrameExtents(window);
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, client.x() - frame.left, client.y() - frame.top, width, frame.top)
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// The last column of a title bar, drawn far wider than its caption, where
// anything but the bar's own colour is (the caption's last pixels); the
// bar's colour in each row is taken halfway along, right of the caption and
// left of the buttons.
int CaptionEnd(const QImage& bar) {
    const int clear = bar.width() / 2;
    for (int x = clear; x > 0; --x) {
        for (int y = 0; y < bar.height(); ++y) {
            if (bar.pixel(x, y) != bar.pixel(clear, y)) return x;
        }
    }
    return 0;
}

class Decorations : public ::testing::Test {
protected:
    void OpenForm() {
        owned_ = application->CreateForm(SettingsFormLayout());
        form = dynamic_cast<QtForm*>(owned_.get());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        ASSERT_TRUE(WaitUntilFramed(*form)) << "the window manager did not frame the window";
    }

    QtForm* form = nullptr;

private:
    std::unique_ptr<Form> owned_;
};

TEST_F(Decorations, TheWindowMayBeMinimisedMaximisedMovedAndClosedButNotResized) {
    OpenForm();
    const std::set<std::string> actions = AllowedActions(*form);
    for (const char* allowed : {"MINIMIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "MOVE", "CLOSE"}) {
        EXPECT_TRUE(actions.count(allowed)) << allowed;
    }
    EXPECT_FALSE(actions.count("RESIZE"));
}

TEST_F(Decorations, DraggingAnEdgeOrACornerOfTheFrameChangesNothing) {
    OpenForm();
    const QRect before = ClientGeometry(*form);
    ASSERT_EQ(before.size(), QSize(353, 366));
    const Frame frame = FrameExtents(*form);
    ASSERT_GT(frame.right, 1) << "a border wide enough to grab";
    // Points on the frame's border, each dragged outwards by 60 pixels.
    const int right = before.right() + 1 + frame.right / 2;
    const int bottom = before.bottom() + 1 + frame.bottom / 2;
    const int left = before.left() - 1 - frame.left / 2;
    const struct {
        const char* edge;
        QPoint at;
        QPoint by;
    } drags[] = {
        {"right", {right, before.center().y()}, {60, 0}},
        {"bottom", {before.center().x(), bottom}, {0, 60}},
        {"left", {left, before.center().y()}, {-60, 0}},
        {"bottom-right corner", {right, bottom}, {60, 60}},
    };
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.edge);
        Drag(drag.at, drag.at + drag.by);
        const QRect after = ClientGeometry(*form);
        EXPECT_EQ(after, before) << "now " << after.width() << "x" << after.height() << " at " << after.x() << ","
                                 << after.y();
    }
}

TEST_F(Decorations, MaximisingEnlargesTheWindowAndTheControlsKeepTheirPlaces) {
    OpenForm();
    const QRect tserver = form->Control(controls::tserver)->geometry();
    form->showMaximized(); // asks the window manager, as its title bar's button does
    EXPECT_TRUE(WaitFor([&] {
        const QSize size = ClientGeometry(*form).size();
        return size.width() > 353 && size.height() > 366;
    })) << "maximised to "
        << ClientGeometry(*form).width() << "x" << ClientGeometry(*form).height();
    EXPECT_EQ(form->Control(controls::tserver)->geometry(), tserver);
    form->showNormal();
    EXPECT_TRUE(WaitFor([&] { return ClientGeometry(*form).size() == QSize(353, 366); }));
}

// A message box through the real dialog, looked at while it is open.
TEST(MessageBoxDecorations, OnlyCloseAndMoveAndTheWholeCaptionOnTheTitleBar) {
    const QString captions[] = {QStringLiteral("tolvex"), QString::fromUtf8("数据库设定"),
                                QStringLiteral("Tolvex-settings-utility")};
    for (const QString& caption : captions) {
        SCOPED_TRACE(caption.toStdString());
        // The caption as the window manager draws it where there is room to
        // spare: on the title bar of a wide window with the same buttons.
        QImage spacious;
        {
            QWidget wide(nullptr, Qt::Dialog);
            wide.setWindowTitle(caption);
            wide.resize(700, 80);
            wide.show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&wide));
            ASSERT_TRUE(WaitUntilFramed(wide));
            QTest::qWait(300);
            spacious = TitleBar(wide, 700);
        }
        std::set<std::string> actions;
        QImage drawn;
        bool seen = false;
        QTimer look;
        look.setInterval(50);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || FrameExtents(*box).top == 0 || AllowedActions(*box).empty()) return;
            look.stop();
            QTest::qWait(300); // the title drawn
            actions = AllowedActions(*box);
            // Up to the close button, which takes a square at the right.
            const Frame frame = FrameExtents(*box);
            drawn = TitleBar(*box, box->width() + frame.left - frame.top);
            seen = true;
            box->accept();
        });
        look.start();
        CurrentDialogs().message(MessageKind::Information, caption, QString::fromUtf8("数据库测试正常"));
        ASSERT_TRUE(seen);
        EXPECT_TRUE(actions.count("CLOSE"));
        EXPECT_TRUE(actions.count("MOVE"));
        for (const char* refused : {"RESIZE", "MINIMIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT", "FULLSCREEN"}) {
            EXPECT_FALSE(actions.count(refused)) << refused;
        }
        // The caption ends where the spacious title bar's last column of
        // text does; up to just past it, the box's title bar is the same
        // where its caption is drawn whole, and differs where it is cut.
        // Only the rows of the text: the frame's edges show resize marks on
        // the resizable window.
        const int end = CaptionEnd(spacious);
        ASSERT_GT(end, 0) << "no caption found on the spacious title bar";
        ASSERT_LE(end + 3, drawn.width())
            << "the caption does not fit on a title bar " << drawn.width() << " pixels wide";
        const QRect text(0, 4, end + 3, drawn.height() - 8);
        EXPECT_EQ(drawn.copy(text), spacious.copy(text))
            << "the caption is cut short on a title bar " << drawn.width() << " pixels wide";
    }
}

} // namespace
} // namespace tolvex::platform::qt

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "needs a display with a window manager: run it through with_window_manager.sh\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::testing::InitGoogleTest(&argc, argv);
    tolvex::platform::Application app(argc, argv);
    tolvex::platform::qt::application = &app;
    return RUN_ALL_TESTS();
}
