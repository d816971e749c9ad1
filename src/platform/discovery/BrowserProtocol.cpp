#include "platform/discovery/BrowserProtocol.h"

#include <algorithm>
#include <string_view>

namespace tolvex::platform::discovery {

namespace {

constexpr std::uint8_t kBroadcastEx = 0x02;
constexpr std::uint8_t kUnicastEx = 0x03;
constexpr std::uint8_t kServerResponse = 0x05;

constexpr std::size_t kLongestName = 255; // server and instance names
constexpr std::size_t kLongestVersion = 16;

// ABNF's quoted strings match without regard to case.
bool SameWord(std::string_view text, std::string_view word) {
    return text.size() == word.size() && std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
               const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(a) == lower(b);
           });
}

// A value is shown to the operator: it holds no control characters.
bool Printable(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Walks RESP_DATA one ';'-ended field at a time.
class Fields {
public:
    explicit Fields(std::string_view data) : rest_(data) {}
    bool AtEnd() const { return rest_.empty(); }
    // The next field, or nothing when no ';' ends it.
    std::optional<std::string_view> Next() {
        const std::size_t end = rest_.find(';');
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view field = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        return field;
    }
    bool Expect(std::string_view word) {
        const auto field = Next();
        return field && SameWord(*field, word);
    }
    std::optional<std::string_view> Value(std::size_t longest) {
        const auto field = Next();
        if (!field || field->empty() || field->size() > longest || !Printable(*field)) return std::nullopt;
        return field;
    }

private:
    std::string_view rest_;
};

std::optional<std::uint16_t> Port(std::string_view text) {
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool IsVersion(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The protocols an instance may list after its version, in the order they
// must come, and how many fields follow each keyword.
struct Protocol {
    std::string_view keyword;
    int fields;
};
constexpr Protocol kProtocols[] = {{"np", 1}, {"tcp", 1}, {"via", 1}, {"rpc", 1}, {"spx", 1}, {"adsp", 1}, {"bv", 5}};

std::optional<BrowsedInstance> ParseInstance(Fields& fields) {
    BrowsedInstance instance;
    if (!fields.Expect("ServerName")) return std::nullopt;
    const auto server = fields.Value(kLongestName);
    if (!server || !fields.Expect("InstanceName")) return std::nullopt;
    const auto name = fields.Value(kLongestName);
    if (!name || !fields.Expect("IsClustered")) return std::nullopt;
    const auto clustered = fields.Next();
    if (!clustered || !(SameWord(*clustered, "Yes") || SameWord(*clustered, "No"))) return std::nullopt;
    if (!fields.Expect("Version")) return std::nullopt;
    const auto version = fields.Value(kLongestVersion);
    if (!version || !IsVersion(*version)) return std::nullopt;
    instance.serverName = *server;
    instance.instanceName = *name;
    instance.clustered = SameWord(*clustered, "Yes");
    instance.version = *version;

    // Then the protocols, each at most once and in order, and an empty field:
    // the record ends with ";;".
    std::size_t next = 0;
    for (;;) {
        const auto keyword = fields.Next();
        if (!keyword) return std::nullopt;
        if (keyword->empty()) return instance;
        while (next < std::size(kProtocols) && !SameWord(*keyword, kProtocols[next].keyword)) ++next;
        if (next == std::size(kProtocols)) return std::nullopt;
        for (int i = 0; i < kProtocols[next].fields; ++i) {
            const auto value = fields.Value(kLongestName);
            if (!value) return std::nullopt;
            if (kProtocols[next].keyword == "tcp") {
                instance.tcpPort = Port(*value);
                if (!instance.tcpPort) return std::nullopt;
            }
        }
        ++next;
    }
}

} // namespace

std::vector<std::uint8_t> BroadcastRequest() { return {kBroadcastEx}; }

std::vector<std::uint8_t> UnicastRequest() { return {kUnicastEx}; }

std::optional<std::vector<BrowsedInstance>> ParseAnswer(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < 3 || datagram.size() > kLargestAnswer || datagram[0] != kServerResponse) return std::nullopt;
    const std::size_t size = datagram[1] | (static_cast<std::size_t>(datagram[2]) << 8);
    if (size != datagram.size() - 3) return std::nullopt;
    const std::string_view data(reinterpret_cast<const char*>(datagram.data() + 3), size);

    std::vector<BrowsedInstance> instances;
    Fields fields(data);
    while (!fields.AtEnd()) {
        auto instance = ParseInstance(fields);
        if (!instance) return std::nullopt;
        instances.push_back(std::move(*instance));
    }
    return instances;
}

} // namespace tolvex::platform::discovery
