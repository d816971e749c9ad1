#pragma once
// TLS for the test server. TDS 7 carries the handshake inside its own
// packets and may drop TLS again after the login, so the server feeds and
// drains the TLS layer through memory buffers instead of giving it the socket.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ssl_ctx_st;
struct ssl_st;

namespace tds_tls {

// A key and a self-signed certificate made when the server starts, kept in
// memory only: nothing to ship in the tree, nothing left on disk.
class Context {
public:
    // None, with the reason in `error`, when OpenSSL fails. The versions
    // are OpenSSL's (TLS1_VERSION ... TLS1_3_VERSION): the server accepts
    // those from `minVersion` to `maxVersion` only, and for TLS 1.2 and
    // older the cipher suites of `ciphers` (OpenSSL's list; empty for its
    // default).
    static std::unique_ptr<Context> Create(std::string& error, int minVersion, int maxVersion,
                                           const std::string& ciphers = {});
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    ssl_ctx_st* Get() const { return context_; }

private:
    explicit Context(ssl_ctx_st* context) : context_(context) {}
    ssl_ctx_st* context_;
};

// The server's side of one client's TLS session.
class Session {
public:
    explicit Session(const Context& context);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    enum class Step { More, Done, Failed };
    // Takes handshake bytes from the client; appends what must go back to
    // `reply` (possibly nothing, when the client's flight is incomplete).
    Step Handshake(const std::vector<std::uint8_t>& fromClient, std::vector<std::uint8_t>& reply);

    // After the handshake: records as read from the socket go in...
    void Feed(const std::uint8_t* data, std::size_t size);
    // ...and plain text comes out: the count read, 0 when more records are
    // needed first, -1 on a TLS error or the client's close.
    long Read(std::uint8_t* data, std::size_t size);
    // Appends the records that carry `data`, to be sent as they are; false
    // on a TLS error.
    bool Write(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& records);

private:
    std::vector<std::uint8_t> Drain();
    ssl_st* ssl_;
};

} // namespace tds_tls
