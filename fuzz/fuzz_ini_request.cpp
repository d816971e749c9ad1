// What the system-file helper reads from its standard input, as root, from
// whoever started it. The rule, stated here on its own: at most 1 MiB; six
// lines, each ended by LF and nothing after them, "server=", "data=",
// "user=", "password=", "report=", "loguser=" in that order; no CR or NUL in
// a value; every value well-formed GBK (TextRules.h); loguser "test". The
// reader must accept exactly what the rule accepts, as the values the lines
// hold, and a refusal must name the key of the first line the rule refuses
// (none for the size or for text after the six lines).
#include "Error.h"
#include "platform/codepage/TextRules.h"
#include "settings/IniRequest.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz_ini_request: %s\n%s\n", what, detail.c_str());
    std::abort();
}

constexpr std::array<std::string_view, 6> kKeys{"server", "data", "user", "password", "report", "loguser"};

struct Verdict {
    bool accepted = false;
    std::string_view key;              // the key a refusal names; "" for none
    std::array<std::string, 6> values; // when accepted
};

Verdict Rule(std::string_view request) {
    Verdict verdict;
    if (request.size() > (1u << 20)) return verdict;
    std::size_t start = 0;
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
        verdict.key = kKeys[k];
        const std::size_t end = request.find('\n', start);
        if (end == std::string_view::npos) return verdict;
        const std::string_view line = request.substr(start, end - start);
        const std::string prefix = std::string(kKeys[k]) + "=";
        if (!line.starts_with(prefix)) return verdict;
        const std::string_view value = line.substr(prefix.size());
        for (char c : value) {
            if (c == '\r' || c == '\0') return verdict;
        }
        if (!tolvex::platform::IsWellFormedGbk(value)) return verdict;
        if (kKeys[k] == "loguser" && value != "test") return verdict;
        verdict.values[k] = value;
        start = end + 1;
    }
    verdict.key = {};
    verdict.accepted = start == request.size();
    return verdict;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    const Verdict expected = Rule(request);
    tolvex::ConnectionSettings settings;
    try {
        settings = tolvex::DecodeIniRequest(request);
    } catch (const tolvex::Error& error) {
        const std::string message = error.what();
        if (expected.accepted) Fail("a request the rule accepts was refused", message);
        if (expected.key.empty()) {
            for (std::string_view key : kKeys) {
                if (message.find("'" + std::string(key) + "'") != std::string::npos) {
                    Fail("a refusal of the whole request names a key", message);
                }
            }
        } else if (message.find("'" + std::string(expected.key) + "'") == std::string::npos) {
            Fail("a refusal names another key than the first the rule refuses",
                 message + " (rule: " + std::string(expected.key) + ")");
        }
        return 0;
    }
    if (!expected.accepted) Fail("a request the rule refuses was accepted", "rule: " + std::string(expected.key));
    const std::array<std::string, 5> read{settings.Server, settings.Database, settings.Login, settings.Password,
                                          settings.ReportPath};
    for (std::size_t k = 0; k < read.size(); ++k) {
        if (read[k] != expected.values[k])
            Fail("a request was read as other values than it holds", std::string(kKeys[k]));
    }
    if (tolvex::EncodeIniRequest(settings) != request) Fail("an accepted request does not encode back to its bytes");
    return 0;
}
