#pragma once
// A window described as data, so that every toolkit builds the same window
// from one table. Positions are in pixels at 96 pixels per inch, relative to
// the panel that fills the client area.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tolvex::platform {

// A control's name, which the window's design fixes. Only an explicit
// construction makes one, so the window names each control once, in its
// table of controls, and a misspelt name elsewhere fails to compile.
class ControlName {
public:
    explicit constexpr ControlName(std::string_view name) : name_(name) {}
    constexpr std::string_view View() const { return name_; }
    friend constexpr bool operator==(ControlName, ControlName) = default;

private:
    std::string_view name_;
};

enum class ControlKind { Label, Edit, Button, BitButton, RadioButton, Memo, Image };

struct Rgb {
    std::uint8_t red, green, blue;
};

struct ControlSpec {
    ControlName name;
    ControlKind kind;
    int left, top, width, height;
    std::string_view text; // ANSI bytes; a Memo's lines joined by "\r\n"; an Image's resource name
    int tabOrder = -1;     // -1: never a tab stop
    bool password = false; // every character shown as '#'
    bool checked = false;  // radio buttons
    bool readOnly = false;
    bool borderless = false;
    bool hasBackground = false;
    Rgb background{};
    std::optional<ControlName> buddy{}; // a label: the control it names, for screen readers and messages
    std::string_view description{};     // ANSI bytes: what a screen reader says of a picture
};

struct FormSpec {
    std::string_view name;
    std::string_view caption; // ANSI bytes
    int left, top;            // on the screen
    int clientWidth, clientHeight;
    std::string_view fontName;
    int fontHeight; // negative: character height in pixels at 96 pixels per inch
    std::span<const ControlSpec> controls;
};

// Layout positions are for 96 pixels per inch, where the window's font is
// 13 pixels high. At another density the font's nominal height (not a
// measured one: the font put in for the named one differs between systems)
// grows by the density ratio, and every position and size by that text
// height over 13.
int LayoutTextHeight(double dotsPerInch);
int ScaleToTextHeight(int value, int textHeight);

} // namespace tolvex::platform
