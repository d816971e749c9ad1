#include "settings/IniRequest.h"

#include "Error.h"
#include "platform/codepage/TextRules.h"

#include <array>

namespace tolvex {

namespace {

struct RequestLine {
    std::string_view key;
    std::string ConnectionSettings::*field; // nullptr: "loguser"
};

constexpr std::array<RequestLine, 6> kLines{{
    {"server", &ConnectionSettings::Server},
    {"data", &ConnectionSettings::Database},
    {"user", &ConnectionSettings::Login},
    {"password", &ConnectionSettings::Password},
    {"report", &ConnectionSettings::ReportPath},
    {kLogUserName, nullptr},
}};

} // namespace

std::string EncodeIniRequest(const ConnectionSettings& settings) {
    std::string request;
    for (const auto& line : kLines) {
        request.append(line.key).append("=");
        request.append(line.field ? std::string_view(settings.*line.field) : kLogUserValue);
        request.append("\n");
    }
    return request;
}

ConnectionSettings DecodeIniRequest(std::string_view request) {
    if (request.size() > kMaxRequestBytes) {
        throw Error("The entries are larger than " + std::to_string(kMaxRequestBytes) + " bytes");
    }
    ConnectionSettings settings;
    for (const auto& line : kLines) {
        const std::string key(line.key);
        const std::size_t end = request.find('\n');
        const std::string_view text = request.substr(0, end);
        if (end == std::string_view::npos || text.substr(0, key.size() + 1) != key + "=") {
            throw Error("The entries are not the six lines server, data, user, password, report and loguser: '" + key +
                        "' is missing or out of place");
        }
        const std::string_view value = text.substr(key.size() + 1);
        if (platform::HoldsLineBreakOrNul(value)) {
            throw Error("The value of '" + key + "' holds a line break or NUL character");
        }
        if (!platform::IsWellFormedGbk(value)) throw Error("The value of '" + key + "' is not GBK text");
        if (line.field) {
            settings.*line.field = value;
        } else if (value != kLogUserValue) {
            throw Error("The value of '" + key + "' is not '" + std::string(kLogUserValue) + "'");
        }
        request.remove_prefix(end + 1);
    }
    if (!request.empty()) throw Error("The entries go on after the six lines");
    return settings;
}

} // namespace tolvex
