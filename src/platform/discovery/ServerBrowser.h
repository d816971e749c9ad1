#pragma once
// Asks the SQL Server Browsers for their instances, on a thread of its own,
// for a bounded time; the caller takes the answers as they arrive and never
// waits for the network or the resolver.
#include "platform/discovery/BrowserProtocol.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::platform::discovery {

struct BrowserAnswer {
    // The host to name in a connection: for an answer to a unicast the host
    // as asked; for a broadcast answer the server's name when it resolves to
    // the address that answered, else that address.
    std::string host;
    std::string from; // the address that answered
    std::vector<BrowsedInstance> instances;
};

struct BrowseRequest {
    // Empty: a broadcast (and 127.0.0.1); else a unicast to all its addresses.
    std::string host;
    std::chrono::milliseconds duration{2000};
    std::uint16_t port = kBrowserPort; // tests ask a browser elsewhere
};

class ServerBrowser {
public:
    // Starts at once. Stopping (destroying) never waits for the thread: it
    // ends by itself within a resolver call.
    explicit ServerBrowser(BrowseRequest request);
    ~ServerBrowser();
    ServerBrowser(const ServerBrowser&) = delete;
    ServerBrowser& operator=(const ServerBrowser&) = delete;

    // The valid answers that came since the last call, one per address.
    std::vector<BrowserAnswer> Take();
    // True once the time is up (or nothing could be sent) and every answer
    // has been taken.
    bool Finished() const;

    // What the caller and the thread share; the thread may outlive the caller.
    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace tolvex::platform::discovery
