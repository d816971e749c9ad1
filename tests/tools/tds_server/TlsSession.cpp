#include "TlsSession.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace tds_tls {

namespace {

std::string LastError(const char* what) {
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return std::string(what) + ": " + text;
}

} // namespace

std::unique_ptr<Context> Context::Create(std::string& error, int minVersion, int maxVersion,
                                         const std::string& ciphers) {
    // P-256 rather than RSA: made in a millisecond, and every TLS 1.2 client
    // takes it.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    if (!key) {
        error = LastError("no key");
        return nullptr;
    }
    std::unique_ptr<X509, decltype(&X509_free)> certificate(X509_new(), X509_free);
    X509_NAME* name = certificate ? X509_get_subject_name(certificate.get()) : nullptr;
    const bool made = name != nullptr && X509_set_version(certificate.get(), 2) == 1 &&
                      ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 1) == 1 &&
                      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) != nullptr &&
                      X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 24 * 3600) != nullptr &&
                      X509_set_pubkey(certificate.get(), key.get()) == 1 &&
                      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                                 reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0) == 1 &&
                      X509_set_issuer_name(certificate.get(), name) == 1 &&
                      X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
    if (!made) {
        error = LastError("no certificate");
        return nullptr;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (context == nullptr) {
        error = LastError("no TLS context");
        return nullptr;
    }
    // No session tickets: TLS 1.3 would send them after the handshake,
    // outside the PRELOGIN packets, where a client that encrypts only its
    // login does not expect them. TLS 1.0 and 1.1, when asked for, need
    // the lowest security level.
    if (minVersion < TLS1_2_VERSION) SSL_CTX_set_security_level(context, 0);
    if (SSL_CTX_set_min_proto_version(context, minVersion) != 1 ||
        SSL_CTX_set_max_proto_version(context, maxVersion) != 1) {
        error = LastError("TLS versions refused");
        SSL_CTX_free(context);
        return nullptr;
    }
    if (!ciphers.empty() && SSL_CTX_set_cipher_list(context, ciphers.c_str()) != 1) {
        error = LastError("cipher suites refused");
        SSL_CTX_free(context);
        return nullptr;
    }
    SSL_CTX_set_options(context, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(context, 0);
    if (SSL_CTX_use_certificate(context, certificate.get()) != 1 || SSL_CTX_use_PrivateKey(context, key.get()) != 1) {
        error = LastError("certificate refused");
        SSL_CTX_free(context);
        return nullptr;
    }
    return std::unique_ptr<Context>(new Context(context));
}

Context::~Context() { SSL_CTX_free(context_); }

Session::Session(const Context& context) : ssl_(SSL_new(context.Get())) {
    if (ssl_ == nullptr) return;
    SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
    SSL_set_accept_state(ssl_);
}

Session::~Session() { SSL_free(ssl_); }

std::vector<std::uint8_t> Session::Drain() {
    std::vector<std::uint8_t> out;
    BIO* bio = SSL_get_wbio(ssl_);
    std::uint8_t buffer[4096];
    int got;
    while ((got = BIO_read(bio, buffer, sizeof buffer)) > 0) out.insert(out.end(), buffer, buffer + got);
    return out;
}

Session::Step Session::Handshake(const std::vector<std::uint8_t>& fromClient, std::vector<std::uint8_t>& reply) {
    if (ssl_ == nullptr) return Step::Failed;
    Feed(fromClient.data(), fromClient.size());
    const int result = SSL_do_handshake(ssl_);
    const std::vector<std::uint8_t> out = Drain();
    reply.insert(reply.end(), out.begin(), out.end());
    if (result == 1) return Step::Done;
    return SSL_get_error(ssl_, result) == SSL_ERROR_WANT_READ ? Step::More : Step::Failed;
}

void Session::Feed(const std::uint8_t* data, std::size_t size) {
    if (size > 0) BIO_write(SSL_get_rbio(ssl_), data, static_cast<int>(size));
}

long Session::Read(std::uint8_t* data, std::size_t size) {
    const int got = SSL_read(ssl_, data, static_cast<int>(size));
    if (got > 0) return got;
    return SSL_get_error(ssl_, got) == SSL_ERROR_WANT_READ ? 0 : -1;
}

bool Session::Write(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& records) {
    // A memory BIO takes everything: one call writes it all.
    if (size > 0 && SSL_write(ssl_, data, static_cast<int>(size)) <= 0) return false;
    const std::vector<std::uint8_t> out = Drain();
    records.insert(records.end(), out.begin(), out.end());
    return true;
}

} // namespace tds_tls
