#include "platform/codepage/Codepage.h"

#include "Error.h"
#include "platform/codepage/TextRules.h"

#include <cerrno>
#include <iconv.h>

namespace tolvex::platform {

namespace {

// The ANSI code page of the systems the program is made for.
constexpr const char* kAnsiCodepage = "CP936";

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw Error(std::string("No conversion from ") + from + " to " + to);
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Opening a conversion loads and sets up its tables, which costs far more
    // than converting a short text: each thread keeps one of each and starts
    // it afresh for every text.
    static Converter& ToUtf16() {
        thread_local Converter converter("UTF-16LE", kAnsiCodepage);
        return converter.Reset();
    }
    static Converter& FromUtf16() {
        thread_local Converter converter(kAnsiCodepage, "UTF-16LE");
        return converter.Reset();
    }

    // Converts as much as it can; returns false at the first byte sequence it
    // cannot convert, leaving `in` pointing at it.
    bool Convert(const char*& in, std::size_t& inLeft, std::string& out) {
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            std::size_t outLeft = sizeof buffer;
            const std::size_t rc = iconv(cd_, const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
            out.append(buffer, outPtr);
            if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
        }
        return true;
    }

private:
    Converter& Reset() {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        return *this;
    }

    iconv_t cd_;
};

} // namespace

std::u16string AnsiToUtf16(std::string_view ansi) {
    Converter& converter = Converter::ToUtf16();
    std::string bytes;
    const char* in = ansi.data();
    std::size_t left = ansi.size();
    while (!converter.Convert(in, left, bytes)) {
        bytes.append("\xFD\xFF", 2); // U+FFFD for the byte that has no meaning
        ++in;
        --left;
    }
    return Utf16FromLeBytes(bytes);
}

std::string Utf16ToAnsi(std::u16string_view text) {
    const std::string utf16le = Utf16LeBytes(text);
    Converter& converter = Converter::FromUtf16();
    std::string ansi;
    const char* in = utf16le.data();
    std::size_t left = utf16le.size();
    if (!converter.Convert(in, left, ansi)) {
        throw UnrepresentableText("The text holds characters that the system code page (GBK) cannot represent");
    }
    return ansi;
}

} // namespace tolvex::platform
