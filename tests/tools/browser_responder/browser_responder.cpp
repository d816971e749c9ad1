// A SQL Server Browser for the server-list tests: it answers the broadcast
// and unicast "every instance" requests with the instances it is given, and
// the one-instance request (type 0x04, as drivers send to find an instance's
// port) with that instance alone, or not at all for a name it does not know.
//
//   browser_responder [--port P] [--server NAME] [--instance NAME:VERSION:yes|no:PORT|-]...
//                     [--reply-from ADDRESS]... [--raw HEX] [--log FILE]
//                     [--flood N --flood-instances K [--flood-from ADDRESS]]
//
// Listens on UDP 0.0.0.0 port P (1434 unless given; 0 lets the system pick),
// prints "PORT <n>" on standard output and runs until its standard input
// ends. Each request of type 0x02 or 0x03 gets one answer, from the
// listening socket, or one from each --reply-from address (which must be
// local) when any is given; a 0x04 request for a known instance likewise.
// --raw sends those bytes instead of a well-formed answer. --log appends
// "REQUEST <type> <from>" for every datagram received.
//
// --flood is the hostile host on the LAN: every 0x02 or 0x03 request also
// gets N answers of K large instances each, from N forged source addresses
// counted up from --flood-from (10.66.1.1 unless given; each answer names a
// server of its own), sent through a raw socket with our own IP header as
// fast as it goes. Only inside the tests' network namespace (TOLVEX_NETNS=1,
// sources within 10.66.0.0/16), where no datagram can leave for a real
// network.
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "browser_responder: %s\n", why.c_str());
    std::exit(2);
}

int Bind(const std::string& address, std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) Fail("no socket");
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &at.sin_addr) != 1) Fail("bad address " + address);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
        Fail("cannot bind " + address + ": " + std::strerror(errno));
    return fd;
}

std::string Split(std::string& rest) {
    const std::size_t colon = rest.find(':');
    std::string head = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    return head;
}

std::uint32_t Ipv4(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) Fail("bad address " + text);
    return ntohl(address.s_addr);
}

// One answer of `instances` records, each as large as the datagram's room
// lets it be (a named pipe up to the protocol's longest value), the whole
// under the largest UDP payload.
std::string FloodAnswer(unsigned source, unsigned instances) {
    const std::string server = "F" + std::to_string(source);
    const std::size_t budget = 65000 / instances;
    std::string data;
    for (unsigned i = 0; i < instances; ++i) {
        const std::string head =
            "ServerName;" + server + ";InstanceName;I" + std::to_string(i) + ";IsClustered;No;Version;16.0;";
        const std::string tail = "tcp;" + std::to_string(1024 + i) + ";;";
        std::string pipe;
        if (budget > head.size() + tail.size() + 4) {
            pipe = "np;" + std::string(std::min<std::size_t>(255, budget - head.size() - tail.size() - 4), 'p') + ";";
        }
        data += head + pipe + tail;
    }
    if (data.size() > 65507 - 3) Fail("--flood-instances: that many do not fit one datagram");
    return std::string{'\x05', static_cast<char>(data.size() & 0xFF), static_cast<char>(data.size() >> 8)} + data;
}

// Sends `answer` to `to` from `from` through the raw socket: an IP header of
// our own (the kernel fills in the checksum), no UDP checksum.
void SendForged(int raw, std::uint32_t from, const sockaddr_in& to, const std::string& answer) {
    std::vector<unsigned char> packet(sizeof(iphdr) + sizeof(udphdr) + answer.size());
    auto* ip = reinterpret_cast<iphdr*>(packet.data());
    ip->version = 4;
    ip->ihl = 5;
    ip->ttl = 1;
    ip->protocol = IPPROTO_UDP;
    ip->tot_len = htons(static_cast<std::uint16_t>(packet.size()));
    ip->saddr = htonl(from);
    ip->daddr = to.sin_addr.s_addr;
    auto* udp = reinterpret_cast<udphdr*>(packet.data() + sizeof(iphdr));
    udp->source = htons(1434);
    udp->dest = to.sin_port;
    udp->len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + answer.size()));
    std::memcpy(packet.data() + sizeof(iphdr) + sizeof(udphdr), answer.data(), answer.size());
    sendto(raw, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

} // namespace

int main(int argc, char** argv) {
    std::uint16_t port = 1434;
    std::string server = "RESPONDER";
    std::vector<std::string> instances;
    std::vector<std::string> replyFrom;
    std::string raw;
    bool haveRaw = false;
    std::string log;
    unsigned flood = 0, floodInstances = 1;
    std::string floodFrom = "10.66.1.1";
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) Fail("no value for " + option);
        const std::string value = argv[++i];
        if (option == "--port") {
            port = static_cast<std::uint16_t>(std::stoi(value));
        } else if (option == "--server") {
            server = value;
        } else if (option == "--instance") {
            instances.push_back(value);
        } else if (option == "--reply-from") {
            replyFrom.push_back(value);
        } else if (option == "--raw") {
            haveRaw = true;
            for (std::size_t h = 0; h + 1 < value.size(); h += 2) {
                raw += static_cast<char>(std::stoi(value.substr(h, 2), nullptr, 16));
            }
        } else if (option == "--log") {
            log = value;
        } else if (option == "--flood") {
            flood = static_cast<unsigned>(std::stoul(value));
        } else if (option == "--flood-instances") {
            floodInstances = static_cast<unsigned>(std::stoul(value));
        } else if (option == "--flood-from") {
            floodFrom = value;
        } else {
            Fail("unknown option " + option);
        }
    }

    const auto framed = [](const std::string& data) {
        return std::string{'\x05', static_cast<char>(data.size() & 0xFF), static_cast<char>(data.size() >> 8)} + data;
    };
    std::string answer;
    std::vector<std::pair<std::string, std::string>> records; // name, its answer alone
    {
        std::string data;
        for (std::string rest : instances) {
            const std::string name = Split(rest), version = Split(rest), clustered = Split(rest), tcp = Split(rest);
            const std::string record = "ServerName;" + server + ";InstanceName;" + name + ";IsClustered;" +
                                       (clustered == "yes" ? "Yes" : "No") + ";Version;" + version + ";np;\\\\" +
                                       server + "\\pipe\\" + name + "\\sql\\query;" +
                                       (tcp == "-" ? "" : "tcp;" + tcp + ";") + ";";
            data += record;
            records.emplace_back(name, haveRaw ? raw : framed(record));
        }
        answer = haveRaw ? raw : framed(data);
    }
    // Instance names compare without regard to case, as the server's do.
    const auto sameName = [](std::string a, std::string b) {
        for (std::string* text : {&a, &b}) {
            for (char& c : *text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return a == b;
    };

    int forger = -1;
    const std::uint32_t firstForged = Ipv4(floodFrom);
    if (flood > 0) {
        const char* inside = std::getenv("TOLVEX_NETNS");
        if (!inside || std::string(inside) != "1") Fail("--flood only inside tests/tools/in_network_namespace.sh");
        const std::uint32_t net = Ipv4("10.66.0.0");
        if ((firstForged & 0xFFFF0000u) != net || ((firstForged + flood - 1) & 0xFFFF0000u) != net) {
            Fail("forged sources must lie within 10.66.0.0/16");
        }
        if (floodInstances == 0) Fail("--flood-instances must be at least 1");
        forger = socket(AF_INET, SOCK_RAW, IPPROTO_RAW); // IPPROTO_RAW implies IP_HDRINCL
        if (forger < 0) Fail(std::string("no raw socket: ") + std::strerror(errno));
        FloodAnswer(flood - 1, floodInstances); // the longest: fails now if it cannot fit
    }

    const int listener = Bind("0.0.0.0", port);
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    port = ntohs(bound.sin_port);
    std::vector<int> senders;
    for (const std::string& address : replyFrom) senders.push_back(Bind(address, 0));
    std::printf("PORT %u\n", static_cast<unsigned>(port));
    std::fflush(stdout);

    pollfd fds[2] = {{listener, POLLIN, 0}, {0, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) {
            char byte;
            if (read(0, &byte, 1) <= 0) return 0;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        unsigned char request[2048];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got =
            recvfrom(listener, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got <= 0) continue;
        if (!log.empty()) {
            if (FILE* file = std::fopen(log.c_str(), "a")) {
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
                std::fprintf(file, "REQUEST %02x %s\n", request[0], text);
                std::fclose(file);
            }
        }
        const std::string* reply = nullptr;
        if (got == 1 && (request[0] == 0x02 || request[0] == 0x03)) reply = &answer;
        if (got > 1 && request[0] == 0x04) {
            // The name, NUL-terminated or not.
            std::string name(reinterpret_cast<const char*>(request + 1), static_cast<std::size_t>(got - 1));
            if (!name.empty() && name.back() == '\0') name.pop_back();
            for (const auto& [known, record] : records) {
                if (sameName(known, name)) reply = &record;
            }
        }
        if (reply == nullptr) continue;
        if (senders.empty()) {
            sendto(listener, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
        for (const int sender : senders) {
            sendto(sender, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
        }
        // Made as they go out: thousands of answers of 64 KB are not kept.
        if (reply != &answer) continue; // the flood answers the list's requests only
        for (unsigned i = 0; i < flood; ++i) SendForged(forger, firstForged + i, from, FloodAnswer(i, floodInstances));
    }
}
