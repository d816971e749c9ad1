// The browser answer's parser against arbitrary datagrams: it reads or
// refuses, never more than it was given. What it reads holds only values the
// protocol allows, and written out again (the fields it keeps, tcp only)
// reads back to the same instances.
#include "platform/discovery/BrowserProtocol.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tolvex::platform::discovery;

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_browser_answer: %s\n", what);
    std::abort();
}

bool Allowed(const std::string& value, std::size_t longest) {
    if (value.empty() || value.size() > longest) return false;
    for (char c : value) {
        if (c == ';' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

std::vector<std::uint8_t> Written(const std::vector<BrowsedInstance>& instances) {
    std::string data;
    for (const auto& i : instances) {
        data += "ServerName;" + i.serverName + ";InstanceName;" + i.instanceName + ";IsClustered;" +
                (i.clustered ? "Yes" : "No") + ";Version;" + i.version + ";";
        if (i.tcpPort) data += "tcp;" + std::to_string(*i.tcpPort) + ";";
        data += ";";
    }
    std::vector<std::uint8_t> bytes{0x05, static_cast<std::uint8_t>(data.size() & 0xFF),
                                    static_cast<std::uint8_t>((data.size() >> 8) & 0xFF)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto instances = ParseAnswer({data, size});
    if (!instances) return 0;
    if (size < 3 || data[0] != 0x05 || static_cast<std::size_t>(data[1] | (data[2] << 8)) != size - 3) {
        Fail("read a datagram whose header is wrong");
    }
    for (const auto& i : *instances) {
        if (!Allowed(i.serverName, 255) || !Allowed(i.instanceName, 255) || !Allowed(i.version, 16)) {
            Fail("kept a value the protocol does not allow");
        }
        for (char c : i.version) {
            if ((c < '0' || c > '9') && c != '.') Fail("kept a version that is not digits and dots");
        }
        if (i.tcpPort && *i.tcpPort == 0) Fail("kept port 0");
    }
    const auto written = Written(*instances);
    // Written out shorter than read (np and the rest dropped): always fits.
    const auto again = ParseAnswer(written);
    if (!again || *again != *instances) Fail("what was read does not read back the same");
    return 0;
}
