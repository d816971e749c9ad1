#include "platform/discovery/ServerBrowser.h"

#include "platform/discovery/Datagrams.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace tolvex::platform::discovery {

struct ServerBrowser::State {
    std::mutex lock;
    std::vector<BrowserAnswer> pending;
    bool done = false;
    std::atomic<bool> stop{false};
};

namespace {

using Clock = std::chrono::steady_clock;

// The server's name when it resolves to the address that answered, else
// the address: what reaches the server from here. Names are looked up once.
std::string BroadcastHost(const std::string& serverName, const std::string& from,
                          std::map<std::string, std::vector<std::string>>& resolved) {
    auto found = resolved.find(serverName);
    if (found == resolved.end()) found = resolved.emplace(serverName, HostAddresses(serverName)).first;
    const auto& addresses = found->second;
    return std::find(addresses.begin(), addresses.end(), from) != addresses.end() ? serverName : from;
}

void Browse(const BrowseRequest& request, ServerBrowser::State& state);

} // namespace

ServerBrowser::ServerBrowser(BrowseRequest request) : state_(std::make_shared<State>()) {
    std::thread([state = state_, request = std::move(request)] {
        try {
            Browse(request, *state);
        } catch (...) {
            // No socket: the list holds what the stores gave.
        }
        const std::lock_guard guard(state->lock);
        state->done = true;
    }).detach();
}

ServerBrowser::~ServerBrowser() { state_->stop = true; }

std::vector<BrowserAnswer> ServerBrowser::Take() {
    const std::lock_guard guard(state_->lock);
    return std::exchange(state_->pending, {});
}

bool ServerBrowser::Finished() const {
    const std::lock_guard guard(state_->lock);
    return state_->done && state_->pending.empty();
}

namespace {

void Browse(const BrowseRequest& request, ServerBrowser::State& state) {
    const Clock::time_point deadline = Clock::now() + request.duration;
    DatagramSocket socket;
    const bool broadcast = request.host.empty();
    std::set<std::string> asked; // unicast answers come only from these
    if (broadcast) {
        const auto bytes = BroadcastRequest();
        for (const std::string& address : BroadcastAddresses()) socket.Send(address, request.port, bytes);
        socket.Send("127.0.0.1", request.port, UnicastRequest());
    } else {
        const auto bytes = UnicastRequest();
        for (const std::string& address : HostAddresses(request.host)) {
            if (socket.Send(address, request.port, bytes)) asked.insert(address);
        }
        if (asked.empty()) return;
    }

    std::set<std::string> answered;
    std::map<std::string, std::vector<std::string>> resolved;
    while (!state.stop) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        // Short waits, so that a closed list stops the thread soon.
        auto datagram = socket.Receive(std::min(left, std::chrono::milliseconds(50)));
        if (!datagram || datagram->from.empty() || answered.count(datagram->from)) continue;
        if (!broadcast && !asked.count(datagram->from)) continue;
        auto instances = ParseAnswer(datagram->bytes);
        if (!instances || instances->empty()) continue;
        answered.insert(datagram->from);
        BrowserAnswer answer;
        answer.from = datagram->from;
        answer.host = broadcast ? BroadcastHost(instances->front().serverName, datagram->from, resolved) : request.host;
        answer.instances = std::move(*instances);
        const std::lock_guard guard(state.lock);
        state.pending.push_back(std::move(answer));
    }
}

} // namespace

} // namespace tolvex::platform::discovery
