#pragma once
// Whether a named instance exists, asked of its host's SQL Server Browser
// while the driver connects. A driver looks the instance's port up itself,
// but the browser is silent about a name it does not know, so the driver
// waits out its whole time-out; the list of every instance (the request the
// server list sends) answers at once when the browser is there.
#include "platform/discovery/ServerBrowser.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::platform {

// The cause when `instance` is not among the instances a browser named
// (compared ignoring case, as SQL Server does): "the instance NOPE is
// unknown: the SQL Server Browser on HOST knows A and B, not NOPE (...)";
// or when it is, but takes no TCP connections. Nothing when it can be
// reached.
std::optional<std::string> InstanceRefusal(const std::string& host, const std::string& instance,
                                           const std::vector<discovery::BrowsedInstance>& known);

class InstanceCheck {
public:
    // Starts asking at once, for `wait` at most; `host` empty is this
    // computer. Never waits for the network, here or when destroyed.
    InstanceCheck(const std::string& host, std::string instance, std::chrono::milliseconds wait);

    // The first answer decides: the cause when it lacks the instance, or
    // lists it without a TCP port.
    std::optional<std::string> Refusal();
    // An answer came, or the wait is over (even while the question's
    // thread still waits for the resolver).
    bool Settled();
    // An answer came.
    bool Answered() const { return answered_; }

private:
    void Poll();

    std::string host_;
    std::string instance_;
    std::chrono::steady_clock::time_point until_;
    discovery::ServerBrowser browser_;
    bool answered_ = false;
    std::optional<std::string> refusal_;
};

} // namespace tolvex::platform
