#pragma once
// The contract of Form (platform/toolkit/Toolkit.h) that every toolkit keeps,
// on the settings window: Tab order, Enter and Escape, the radio buttons,
// clicks reaching the error handler, the busy job. Run by each toolkit's
// test binary with a driver of its own; expected values come from
// SettingsFormLayout(). A driver is a class with:
//   Driver();                        // the settings window, shown, active,
//                                    // its click handlers' errors collected
//   platform::Form& Window();
//   std::vector<std::string> Errors() const;     // what reached the handler
//   std::optional<ControlName> Focused() const;
//   void Focus(ControlName);
//   void Press(Key);                 // to the focused control, as typed
//   void Click(ControlName);         // a click on the control, at once
//   bool TabStop(ControlName) const; // Tab may stop on it
//   bool Visible() const;            // the window is there and shown
//   void Settle();                   // what keys and clicks started ends
//   bool WaitFor(const std::function<bool()>&, std::chrono::milliseconds);
//   void Hover(ControlName);         // the pointer over the control
//   bool BusyCursor() const;         // the busy cursor shows
//   void StartTicking(std::function<void()>); // a timer, every 100 ms,
//   void StopTicking();                       // that runs inside RunBusy
//   // Queued as the operator's devices queue them, for RunBusy to drop:
//   void QueueTyping(ControlName field);      // a few keys into a field
//   void QueueClick(ControlName button);      // the mouse's press and release
//   void QueueClose();                        // the title bar's close
#include "Error.h"
#include "platform/toolkit/Layout.h"
#include "platform/toolkit/Toolkit.h"
#include "window/Controls.h"
#include "window/Layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tolvex::platform {
// Failures name the control rather than dumping its bytes.
inline void PrintTo(ControlName name, std::ostream* out) { *out << name.View(); }
} // namespace tolvex::platform

namespace tolvex::test {

enum class Key { Tab, Enter, KeypadEnter, Escape, Left, Right, Up, Down };

namespace form_cases {

using platform::ControlName;

// The stops of one round of Tab from the first, back to the first, as the
// layout orders them: of the radio group only `checkedRadio`, and no
// control in `disabled`.
inline std::vector<std::optional<ControlName>> TabRound(ControlName checkedRadio,
                                                        const std::vector<ControlName>& disabled = {}) {
    std::vector<platform::ControlSpec> stops;
    for (const platform::ControlSpec& control : SettingsFormLayout().controls) {
        if (control.tabOrder < 0) continue;
        if (control.kind == platform::ControlKind::RadioButton && control.name != checkedRadio) continue;
        if (std::find(disabled.begin(), disabled.end(), control.name) != disabled.end()) continue;
        stops.push_back(control);
    }
    std::sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.tabOrder < b.tabOrder; });
    std::vector<std::optional<ControlName>> round;
    for (const auto& control : stops) round.emplace_back(control.name);
    if (!round.empty()) round.push_back(round.front());
    return round;
}

// The radio button the layout checks, and the other one.
inline ControlName RadioButton(bool checked) {
    for (const platform::ControlSpec& control : SettingsFormLayout().controls) {
        if (control.kind == platform::ControlKind::RadioButton && control.checked == checked) return control.name;
    }
    throw Error("no such radio button in the layout");
}

// The buttons, in the layout's order.
inline std::vector<ControlName> Buttons() {
    std::vector<ControlName> buttons;
    for (const platform::ControlSpec& control : SettingsFormLayout().controls) {
        if (control.kind == platform::ControlKind::Button || control.kind == platform::ControlKind::BitButton) {
            buttons.push_back(control.name);
        }
    }
    return buttons;
}

} // namespace form_cases

template <class Driver>
class FormContract : public testing::Test {
protected:
    // Tab from the first stop round to it again; where it stopped.
    std::vector<std::optional<platform::ControlName>> TabRoundFrom(platform::ControlName first, std::size_t stops) {
        window.Focus(first);
        std::vector<std::optional<platform::ControlName>> visited{window.Focused()};
        for (std::size_t i = 1; i < stops; ++i) {
            window.Press(Key::Tab);
            visited.push_back(window.Focused());
        }
        return visited;
    }

    Driver window;
};

TYPED_TEST_SUITE_P(FormContract);

TYPED_TEST_P(FormContract, FocusStartsInTheServerField) { EXPECT_EQ(this->window.Focused(), controls::tserver); }

// Once the other radio button is checked, Tab visits it in the group's
// place; a disabled button is skipped.
TYPED_TEST_P(FormContract, TabWalksTheTableOrderFromTheServerField) {
    using form_cases::RadioButton;
    using form_cases::TabRound;
    const auto first = TabRound(RadioButton(true));
    ASSERT_EQ(first.front(), controls::tserver);
    EXPECT_EQ(this->TabRoundFrom(controls::tserver, first.size()), first);

    this->window.Click(RadioButton(false));
    ASSERT_TRUE(this->window.Window().Checked(RadioButton(false)));
    ASSERT_FALSE(this->window.Window().Checked(RadioButton(true)));
    const auto second = TabRound(RadioButton(false));
    EXPECT_EQ(this->TabRoundFrom(controls::tserver, second.size()), second);

    this->window.Window().SetEnabled(controls::BitBtn2, false);
    EXPECT_FALSE(this->window.Window().Enabled(controls::BitBtn2));
    const auto third = TabRound(RadioButton(false), {controls::BitBtn2});
    EXPECT_EQ(this->TabRoundFrom(controls::tserver, third.size()), third);
}

TYPED_TEST_P(FormContract, RadioButtonsExcludeEachOtherAndOnlyTheCheckedOneIsATabStop) {
    auto& form = this->window.Window();
    EXPECT_TRUE(form.Checked(controls::R1));
    EXPECT_FALSE(form.Checked(controls::R2));
    EXPECT_TRUE(this->window.TabStop(controls::R1));
    EXPECT_FALSE(this->window.TabStop(controls::R2));

    this->window.Click(controls::R2);
    EXPECT_FALSE(form.Checked(controls::R1));
    EXPECT_TRUE(form.Checked(controls::R2));
    EXPECT_FALSE(this->window.TabStop(controls::R1));
    EXPECT_TRUE(this->window.TabStop(controls::R2));
    EXPECT_FALSE(form.Checked(controls::Button1));
}

// The arrow keys move the focus to the other radio button and check it,
// round the end of the group in either direction.
TYPED_TEST_P(FormContract, ArrowKeysMoveTheChoiceBetweenTheRadioButtons) {
    const struct {
        platform::ControlName from;
        Key key;
        platform::ControlName to;
    } moves[] = {
        {controls::R1, Key::Right, controls::R2}, {controls::R1, Key::Down, controls::R2},
        {controls::R2, Key::Left, controls::R1},  {controls::R2, Key::Up, controls::R1},
        {controls::R2, Key::Right, controls::R1}, {controls::R2, Key::Down, controls::R1},
        {controls::R1, Key::Left, controls::R2},  {controls::R1, Key::Up, controls::R2},
    };
    auto& form = this->window.Window();
    for (const auto& move : moves) {
        SCOPED_TRACE(std::string(move.from.View()) + " key " + std::to_string(static_cast<int>(move.key)));
        this->window.Click(move.from);
        this->window.Focus(move.from);
        ASSERT_TRUE(form.Checked(move.from));
        ASSERT_EQ(this->window.Focused(), move.from);
        this->window.Press(move.key);
        EXPECT_EQ(this->window.Focused(), move.to);
        EXPECT_TRUE(form.Checked(move.to));
        EXPECT_FALSE(form.Checked(move.from));
    }
    // Tab now reaches the button the keys checked, in the group's place.
    this->window.Focus(controls::treport);
    this->window.Press(Key::Tab);
    EXPECT_EQ(this->window.Focused(), controls::R2);
}

// Enter of the main block and of the keypad alike.
TYPED_TEST_P(FormContract, OnlyAFocusedButtonAnswersEnterAndNothingAnswersEscape) {
    auto& form = this->window.Window();
    std::vector<platform::ControlName> clicked;
    for (const platform::ControlName button : form_cases::Buttons()) {
        form.OnClick(button, [&clicked, button] { clicked.push_back(button); });
    }
    form.SetText(controls::tserver, "db01");

    for (const Key enter : {Key::Enter, Key::KeypadEnter}) {
        SCOPED_TRACE(enter == Key::Enter ? "Enter" : "keypad Enter");
        for (const platform::ControlName control :
             {controls::tserver, controls::tpass, controls::R1, controls::Memo1}) {
            this->window.Focus(control);
            this->window.Press(enter);
            this->window.Press(Key::Escape);
            EXPECT_EQ(this->window.Focused(), control);
        }
        this->window.Settle();
        EXPECT_TRUE(clicked.empty()) << "clicked " << clicked.front().View();
        EXPECT_EQ(form.Text(controls::tserver), "db01");
        EXPECT_TRUE(this->window.Visible());

        for (const platform::ControlName button : {controls::BitBtn1, controls::Button1}) {
            clicked.clear();
            this->window.Focus(button);
            this->window.Press(enter);
            this->window.Press(Key::Escape);
            EXPECT_TRUE(this->window.WaitFor([&clicked] { return !clicked.empty(); }, std::chrono::seconds(2)));
            this->window.Settle();
            EXPECT_EQ(clicked, std::vector<platform::ControlName>{button});
        }
        clicked.clear();
    }
}

TYPED_TEST_P(FormContract, ClickHandlersRunThroughTheErrorHandler) {
    auto& form = this->window.Window();
    int runs = 0;
    form.OnClick(controls::Button2, [&runs] {
        ++runs;
        throw Error("Unable to write to /nowhere/sysconfig.ini");
    });
    form.OnClick(controls::BitBtn1, [&runs] {
        ++runs;
        throw Error("Failed to set data for 'server'");
    });
    this->window.Click(controls::Button2);
    this->window.Click(controls::BitBtn1);
    this->window.Click(controls::BitBtn1);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(this->window.Errors(),
              (std::vector<std::string>{"Unable to write to /nowhere/sysconfig.ini", "Failed to set data for 'server'",
                                        "Failed to set data for 'server'"}));
    EXPECT_TRUE(this->window.Visible());

    // A disabled button is not clicked.
    form.SetEnabled(controls::BitBtn1, false);
    this->window.Click(controls::BitBtn1);
    EXPECT_EQ(runs, 3);
}

TYPED_TEST_P(FormContract, DisablingTheFocusedButtonMovesTheFocusOn) {
    this->window.Focus(controls::BitBtn2);
    this->window.Window().SetEnabled(controls::BitBtn2, false);
    EXPECT_EQ(this->window.Focused(), controls::Button2);
}

// While the job runs, the window's timers run and it shows the busy cursor;
// keys, clicks and a close are dropped, never replayed afterwards.
TYPED_TEST_P(FormContract, BusyWindowRunsTimersAndDropsInputUntilTheJobEnds) {
    auto& form = this->window.Window();
    int clicks = 0;
    form.OnClick(controls::Button1, [&clicks] { ++clicks; });
    form.SetText(controls::tdate, "master");
    this->window.Hover(controls::tdate);
    int ticks = 0;
    bool busyCursor = false;
    this->window.StartTicking([&] {
        if (++ticks != 3) return;
        busyCursor = this->window.BusyCursor();
        this->window.QueueTyping(controls::tdate);
        this->window.QueueClick(controls::Button1);
        this->window.QueueClose();
    });
    form.RunBusy([] { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); });
    this->window.StopTicking();
    EXPECT_FALSE(this->window.BusyCursor()) << "the ordinary cursor again";
    const int ticked = ticks;
    this->window.Settle(); // anything kept back rather than dropped would arrive now

    EXPECT_GE(ticked, 6) << "timers ran during the job";
    EXPECT_TRUE(busyCursor);
    EXPECT_EQ(form.Text(controls::tdate), "master");
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(this->window.Visible()) << "no close went through";
}

// Afterwards: what the job raised comes out, and the window works again.
TYPED_TEST_P(FormContract, WhatTheJobRaisesComesOutAndTheWindowTakesInputAgain) {
    auto& form = this->window.Window();
    int clicks = 0;
    form.OnClick(controls::Button1, [&clicks] { ++clicks; });
    bool ran = false;
    EXPECT_THROW(form.RunBusy([&ran] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ran = true;
        throw Error("driver failed");
    }),
                 Error);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(this->window.BusyCursor());
    this->window.Click(controls::Button1);
    EXPECT_EQ(clicks, 1);
    this->window.Focus(controls::tdate);
    this->window.QueueTyping(controls::tdate);
    this->window.Settle();
    EXPECT_NE(form.Text(controls::tdate), "") << "typing reaches the field";
}

REGISTER_TYPED_TEST_SUITE_P(FormContract, FocusStartsInTheServerField, TabWalksTheTableOrderFromTheServerField,
                            RadioButtonsExcludeEachOtherAndOnlyTheCheckedOneIsATabStop,
                            ArrowKeysMoveTheChoiceBetweenTheRadioButtons,
                            OnlyAFocusedButtonAnswersEnterAndNothingAnswersEscape,
                            ClickHandlersRunThroughTheErrorHandler, DisablingTheFocusedButtonMovesTheFocusOn,
                            BusyWindowRunsTimersAndDropsInputUntilTheJobEnds,
                            WhatTheJobRaisesComesOutAndTheWindowTakesInputAgain);

} // namespace tolvex::test
