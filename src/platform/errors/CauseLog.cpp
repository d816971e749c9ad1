#include "platform/errors/CauseLog.h"

#include "platform/codepage/TextRules.h"
#include "platform/errors/DebuggerOutput.h"

#include <cstdint>
#include <cstdio>

namespace tolvex::platform {

namespace {

void AppendHex(std::string& out, const char* prefix, std::uint32_t value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    out += prefix;
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// Appends the byte as it shows when it is a control, else returns false.
bool AppendControl(std::string& out, unsigned char c) {
    switch (c) {
    case '\t': out += "\\t"; return true;
    case '\n': out += "\\n"; return true;
    case '\r': out += "\\r"; return true;
    default: break;
    }
    if (c >= 0x20 && c != 0x7F) return false;
    AppendHex(out, "\\x", c, 2);
    return true;
}

// The length of the well-formed UTF-8 sequence at `i` (the Unicode
// standard's table of them: no overlong form, no surrogate, nothing past
// U+10FFFF) and its code point; 0 when the byte there starts none.
std::size_t Utf8Sequence(std::string_view text, std::size_t i, std::uint32_t& code) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char c = byte(k);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
        code = (code << 6) | (c & 0x3F);
    }
    return length;
}

// Characters that end a line for some readers, or make a line show its
// parts in another order than they come.
bool MisleadsAsText(std::uint32_t code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029 || code == 0x061C || code == 0x200E ||
           code == 0x200F || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

} // namespace

std::string OneLine(std::string_view cause, LineEncoding encoding) {
    std::string out;
    out.reserve(cause.size());
    for (std::size_t i = 0; i < cause.size();) {
        const auto c = static_cast<unsigned char>(cause[i]);
        if (c < 0x80) {
            if (!AppendControl(out, c)) out += cause[i];
            ++i;
            continue;
        }
        std::size_t length = 0;
        if (encoding == LineEncoding::Utf8) {
            std::uint32_t code = 0;
            length = Utf8Sequence(cause, i, code);
            if (length > 0 && MisleadsAsText(code)) {
                AppendHex(out, "\\u", code, 4);
                i += length;
                continue;
            }
        } else {
            // Code page 936 as Windows reads it: a lead byte with its trail
            // byte, or 0x80 alone (the euro sign); a lead byte without one,
            // and 0xFF, are no character.
            length = GbkCharLength(cause, i);
            if (length == 1 && (IsGbkLeadByte(c) || c == 0xFF)) length = 0;
        }
        if (length == 0) {
            AppendHex(out, "\\x", c, 2);
            ++i;
            continue;
        }
        out.append(cause.substr(i, length));
        i += length;
    }
    return out;
}

void WriteCause(std::string_view cause) {
    if (cause.empty()) return;
    // One write, so that lines of two threads never interleave.
    const std::string line = "tolvex: " + OneLine(cause, DiagnosticsEncoding()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    WriteToDebugger(line);
}

} // namespace tolvex::platform
