#include "platform/dbconn/InstanceCheck.h"

#include <algorithm>

namespace tolvex::platform {

namespace {

bool SameName(const std::string& a, const std::string& b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

std::string Listed(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

} // namespace

std::optional<std::string> InstanceRefusal(const std::string& host, const std::string& instance,
                                           const std::vector<discovery::BrowsedInstance>& known) {
    const std::string where = host.empty() ? "this computer" : host;
    const auto found = std::find_if(known.begin(), known.end(), [&](const discovery::BrowsedInstance& entry) {
        return SameName(entry.instanceName, instance);
    });
    if (found != known.end()) {
        if (found->tcpPort) return std::nullopt;
        return "the instance " + instance + " on " + where +
               " takes no TCP connections: its SQL Server Browser lists no TCP port for it (TCP/IP is off for that "
               "instance)";
    }
    std::vector<std::string> names;
    for (const discovery::BrowsedInstance& entry : known) names.push_back(entry.instanceName);
    // A hidden instance is left out of the list, and is reached only with
    // its port in any case.
    return "the instance " + instance + " is unknown: the SQL Server Browser on " + where + " knows " +
           (names.empty() ? std::string("no instance") : Listed(names)) + ", not " + instance +
           " (a hidden instance is reached only with its port: " + (host.empty() ? "." : host) + "\\" + instance +
           ",PORT)";
}

// A driver given this computer goes to 127.0.0.1; so does the question.
InstanceCheck::InstanceCheck(const std::string& host, std::string instance, std::chrono::milliseconds wait)
    : host_(host),
      instance_(std::move(instance)),
      until_(std::chrono::steady_clock::now() + wait),
      browser_(discovery::BrowseRequest{host.empty() ? "127.0.0.1" : host, wait}) {}

void InstanceCheck::Poll() {
    if (answered_) return;
    const std::vector<discovery::BrowserAnswer> answers = browser_.Take();
    if (answers.empty()) return;
    answered_ = true;
    refusal_ = InstanceRefusal(host_, instance_, answers.front().instances);
}

std::optional<std::string> InstanceCheck::Refusal() {
    Poll();
    return refusal_;
}

bool InstanceCheck::Settled() {
    Poll();
    return answered_ || browser_.Finished() || std::chrono::steady_clock::now() >= until_;
}

} // namespace tolvex::platform
