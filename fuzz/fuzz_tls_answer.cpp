// The TLS answer's reader against arbitrary packets from a server: it reads
// or refuses, never past what it was given. And a well-formed ServerHello
// whose session, suite and other extensions come from the input gives back
// exactly the version its supported_versions extension names.
#include "platform/dbconn/odbc/TlsOffer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tolvex::platform::odbc;

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_tls_answer: %s\n", what);
    std::abort();
}

void Put16(std::vector<std::uint8_t>& out, std::size_t value) {
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// A PRELOGIN packet holding one handshake record with a ServerHello.
std::vector<std::uint8_t> Hello(const std::uint8_t* input, std::size_t size, std::uint16_t version) {
    std::size_t at = 0;
    const auto next = [&]() -> std::uint8_t { return at < size ? input[at++] : 0; };
    std::vector<std::uint8_t> hello;
    Put16(hello, 0x0303);
    for (int i = 0; i < 32; ++i) hello.push_back(next());
    const std::size_t session = next() % 33;
    hello.push_back(static_cast<std::uint8_t>(session));
    for (std::size_t i = 0; i < session; ++i) hello.push_back(next());
    hello.push_back(next()); // the suite
    hello.push_back(next());
    hello.push_back(0); // no compression
    std::vector<std::uint8_t> extensions;
    for (std::size_t others = next() % 4; others > 0; --others) {
        std::size_t type = (static_cast<std::size_t>(next()) << 8) | next();
        if (type == 0x002B) type = 0x0033;
        const std::size_t length = next() % 8;
        Put16(extensions, type);
        Put16(extensions, length);
        for (std::size_t i = 0; i < length; ++i) extensions.push_back(next());
    }
    Put16(extensions, 0x002B);
    Put16(extensions, 2);
    Put16(extensions, version);
    Put16(hello, extensions.size());
    hello.insert(hello.end(), extensions.begin(), extensions.end());

    std::vector<std::uint8_t> record = {0x16, 0x03, 0x03};
    Put16(record, hello.size() + 4);
    record.push_back(0x02);
    record.push_back(0);
    Put16(record, hello.size());
    record.insert(record.end(), hello.begin(), hello.end());
    std::vector<std::uint8_t> packet = {0x12, 0x01};
    Put16(packet, record.size() + 8);
    packet.insert(packet.end(), {0, 0, 1, 0});
    packet.insert(packet.end(), record.begin(), record.end());
    return packet;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly the bytes given, so that a read past them is a fault.
    const std::vector<std::uint8_t> packet(data, data + size);
    (void)ReadTlsAnswer(packet);

    const auto version = static_cast<std::uint16_t>(size < 2 ? 0x0304 : (data[size - 2] << 8) | data[size - 1]);
    const auto answer = ReadTlsAnswer(Hello(data, size, version));
    if (!answer || answer->kind != TlsAnswer::Kind::Hello || answer->version != version) {
        Fail("a well-formed ServerHello's version was not read back");
    }
    return 0;
}
