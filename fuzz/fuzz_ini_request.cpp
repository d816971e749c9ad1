// What the system-file helper reads from its standard input, as root, from
// whoever started it: any bytes must either be refused with Error or be
// exactly the request the window would send for the values read, so that
// nothing the helper writes differs from what it was given.
#include "Error.h"
#include "settings/IniRequest.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    tolvex::ConnectionSettings settings;
    try {
        settings = tolvex::DecodeIniRequest(request);
    } catch (const tolvex::Error&) {
        return 0;
    }
    if (tolvex::EncodeIniRequest(settings) != request) {
        std::fprintf(stderr, "fuzz_ini_request: a request was read as other values than it holds\n");
        std::abort();
    }
    return 0;
}
