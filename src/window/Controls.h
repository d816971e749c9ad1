#pragma once
// The settings window's controls by the names its design gives them. The
// layout, the window's behaviour and the tests name controls only through
// these constants.
#include "platform/toolkit/Layout.h"

namespace tolvex::controls {

using platform::ControlName;

// The fields and the labels that name them.
inline constexpr ControlName Label5{"Label5"}, tserver{"tserver"};
inline constexpr ControlName Label6{"Label6"}, tdate{"tdate"};
inline constexpr ControlName Label7{"Label7"}, tsa{"tsa"};
inline constexpr ControlName Label8{"Label8"}, tpass{"tpass"};
inline constexpr ControlName Label1{"Label1"}, treport{"treport"};

inline constexpr ControlName Button2{"Button2"}; // browse for the report path
inline constexpr ControlName R1{"R1"};           // save into the registry
inline constexpr ControlName R2{"R2"};           // save into the system file
inline constexpr ControlName BitBtn1{"BitBtn1"}; // test
inline constexpr ControlName BitBtn2{"BitBtn2"}; // save
inline constexpr ControlName Button1{"Button1"}; // close
inline constexpr ControlName Image1{"Image1"};   // the logo
inline constexpr ControlName Memo1{"Memo1"};     // where the two stores lie

} // namespace tolvex::controls
