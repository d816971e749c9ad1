// The pre-login answer's reader against arbitrary packets from a server: it
// reads or refuses, never past what it was given. And a well-formed answer
// whose other options come from the input gives back exactly the
// ENCRYPTION value it holds.
#include "platform/dbconn/odbc/Prelogin.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace tolvex::platform::odbc;

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_prelogin_answer: %s\n", what);
    std::abort();
}

// A server's answer: a tabular-result header, then option entries of five
// bytes (token, offset, length), the terminator, and the options' data.
// Entries other than ENCRYPTION take their tokens (never ENCRYPTION's 0x01
// nor the terminator) and data from `input`.
std::vector<std::uint8_t> Answer(const std::uint8_t* input, std::size_t size, std::uint8_t encryption) {
    std::vector<std::uint8_t> entries, data;
    std::size_t others = size == 0 ? 0 : input[0] % 4;
    std::size_t at = 1;
    const auto entry = [&](std::uint8_t token, const std::vector<std::uint8_t>& bytes) {
        entries.push_back(token);
        entries.push_back(0); // offset, filled in below
        entries.push_back(static_cast<std::uint8_t>(data.size()));
        entries.push_back(static_cast<std::uint8_t>(bytes.size() >> 8));
        entries.push_back(static_cast<std::uint8_t>(bytes.size() & 0xFF));
        data.insert(data.end(), bytes.begin(), bytes.end());
    };
    for (; others > 0 && at < size; --others) {
        std::uint8_t token = input[at++];
        if (token == 0x01 || token == 0xFF) token = 0x02;
        std::vector<std::uint8_t> bytes;
        for (std::size_t n = 0; n < 6 && at < size; ++n) bytes.push_back(input[at++]);
        entry(token, bytes);
    }
    entry(0x01, {encryption});
    entries.push_back(0xFF);
    // Offsets count from the start of the payload: past the entries.
    for (std::size_t e = 0; e + 5 <= entries.size(); e += 5) {
        const std::size_t offset = entries.size() + entries[e + 2];
        entries[e + 1] = static_cast<std::uint8_t>(offset >> 8);
        entries[e + 2] = static_cast<std::uint8_t>(offset & 0xFF);
    }
    const std::size_t length = 8 + entries.size() + data.size();
    std::vector<std::uint8_t> packet = {
        0x04, 0x01, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF), 0, 0, 1, 0};
    packet.insert(packet.end(), entries.begin(), entries.end());
    packet.insert(packet.end(), data.begin(), data.end());
    return packet;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Exactly the bytes given, so that a read past them is a fault.
    const std::vector<std::uint8_t> packet(data, data + size);
    (void)PreloginEncryption(packet);

    const std::uint8_t encryption = size == 0 ? 0 : data[size - 1];
    if (PreloginEncryption(Answer(data, size, encryption)) != encryption) {
        Fail("a well-formed answer's ENCRYPTION value was not read back");
    }
    return 0;
}
