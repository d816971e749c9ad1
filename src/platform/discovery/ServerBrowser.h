#pragma once
// Asks the SQL Server Browsers for their instances, on a thread of its own,
// for a bounded time; the caller takes the answers as they arrive and never
// waits for the network or the resolver.
#include "platform/discovery/BrowserProtocol.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::platform::discovery {

// What one query takes in at most. UDP sources can be forged, so a single
// host on the LAN could otherwise fill the window's memory. A real network
// stays far below: SQL Server runs at most 50 instances on one computer, and
// a broadcast that reaches more than a few hundred servers is a network no
// operator picks one from by scrolling. Past a bound the rest is dropped,
// and Dropped() says so.
inline constexpr std::size_t kMostSources = 256;           // answering addresses
inline constexpr std::size_t kMostInstancesPerAnswer = 50; // more: the answer is dropped whole
inline constexpr std::size_t kMostInstances = 1024;        // in all answers together
// At most this many datagrams are read in each 10 ms; a flood beyond it
// stays in (and overflows) the socket's buffer instead of keeping the
// query's thread and, under Wine, the server every call goes through busy.
inline constexpr std::size_t kDatagramsPerSlice = 32;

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

    // The valid answers that came since the last call, one per address, at
    // most `most` of them (the oldest first): the caller's work per call
    // stays bounded whatever arrived.
    std::vector<BrowserAnswer> Take(std::size_t most = kMostSources);
    // True once the time is up, a bound is reached (nothing more can be
    // taken in) or nothing could be sent, and every answer has been taken.
    bool Finished() const;
    // True when answers were left out for a bound above.
    bool Dropped() const;

    // What the caller and the thread share; the thread may outlive the caller.
    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace tolvex::platform::discovery
