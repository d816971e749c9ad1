#include "platform/discovery/ServerBrowser.h"

#include "platform/discovery/Datagrams.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace tolvex::platform::discovery {

struct ServerBrowser::State {
    std::mutex lock;
    std::deque<BrowserAnswer> pending;
    bool done = false;
    bool dropped = false;
    std::atomic<bool> stop{false};
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kSlice{10}; // kDatagramsPerSlice are read in each

// The server's name when it resolves to the address that answered, else
// the address: what reaches the server from here. The name is the
// answering host's choice: each distinct one is looked up once, and no more
// of them than answers are taken in (kMostSources).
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

std::vector<BrowserAnswer> ServerBrowser::Take(std::size_t most) {
    const std::lock_guard guard(state_->lock);
    const std::size_t count = std::min(most, state_->pending.size());
    std::vector<BrowserAnswer> taken(
        std::make_move_iterator(state_->pending.begin()),
        std::make_move_iterator(state_->pending.begin() + static_cast<std::ptrdiff_t>(count)));
    state_->pending.erase(state_->pending.begin(), state_->pending.begin() + static_cast<std::ptrdiff_t>(count));
    return taken;
}

bool ServerBrowser::Finished() const {
    const std::lock_guard guard(state_->lock);
    return state_->done && state_->pending.empty();
}

bool ServerBrowser::Dropped() const {
    const std::lock_guard guard(state_->lock);
    return state_->dropped;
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
    std::size_t instancesTaken = 0;
    std::map<std::string, std::vector<std::string>> resolved; // one lookup per distinct name
    Clock::time_point slice = Clock::now();
    std::size_t readInSlice = 0;
    while (!state.stop) {
        const Clock::time_point now = Clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (left.count() <= 0) break;
        if (now - slice >= kSlice) {
            slice = now;
            readInSlice = 0;
        }
        if (readInSlice == kDatagramsPerSlice) {
            std::this_thread::sleep_until(std::min(slice + kSlice, deadline));
            continue;
        }
        // Short waits, so that a closed list stops the thread soon.
        auto datagram = socket.Receive(std::min(left, std::chrono::milliseconds(50)));
        if (!datagram) continue;
        ++readInSlice;
        if (datagram->from.empty() || answered.count(datagram->from)) continue;
        if (!broadcast && !asked.count(datagram->from)) continue;
        auto instances = ParseAnswer(datagram->bytes);
        if (!instances || instances->empty()) continue;
        if (instances->size() > kMostInstancesPerAnswer) {
            // No server runs that many: a forged answer, left out whole.
            const std::lock_guard guard(state.lock);
            state.dropped = true;
            continue;
        }
        if (answered.size() == kMostSources || instancesTaken == kMostInstances) {
            // Full: this answer and whatever follows are left out.
            const std::lock_guard guard(state.lock);
            state.dropped = true;
            return;
        }
        answered.insert(datagram->from);
        const std::size_t room = kMostInstances - instancesTaken;
        const bool cut = instances->size() > room;
        if (cut) instances->resize(room);
        instancesTaken += instances->size();
        BrowserAnswer answer;
        answer.from = datagram->from;
        answer.host = broadcast ? BroadcastHost(instances->front().serverName, datagram->from, resolved) : request.host;
        answer.instances = std::move(*instances);
        const std::lock_guard guard(state.lock);
        state.pending.push_back(std::move(answer));
        if (cut) state.dropped = true;
    }
}

} // namespace

} // namespace tolvex::platform::discovery
