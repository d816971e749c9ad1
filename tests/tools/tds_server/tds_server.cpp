// A small TDS 7.4 server for the connection tests: it logs clients in (or
// refuses them) the way SQL Server does, and nothing more.
//
//   tds_server --mode accept|wrong-password|unknown-database|silent|close
//              [--user U] [--password P] [--database D]... [--record FILE]
//              [--lifetime SECONDS] [--ipv6]
//              [--encryption none|login|required] [--raw FILE]
//              [--error-text HEX] [--extra-login USER PASSWORD]...
//              [--catalog NAME]... [--catalog-for USER NAME]...
//              [--catalog-generate N] [--catalog-delay MS] [--catalog-fail]
//              [--tls-versions V[-V]] [--tls-ciphers LIST]
//
// Listens on 127.0.0.1 (and ::1 with --ipv6, same port) on a port the system
// picks, prints "PORT <n> IPV6 <0|1>" on standard output, and runs until its
// standard input ends (its parent closed it or died), SIGTERM, or the
// lifetime (120 s unless given) passes. --record appends a line per LOGIN7:
// "LOGIN <user> <password> <database> <application> <host>", each the
// UTF-16LE bytes in hex ("-" when empty); application and host are the
// names the client gave for itself and its computer.
// User, password and database arguments are UTF-8; in accept mode a login
// must match them, and the database must be one of those given (an empty
// database in the login means the first).
//
// --encryption sets what the server offers in the pre-login exchange:
//   none      it cannot encrypt; everything travels in clear
//   login     it can (the default, as every SQL Server since 2005): a
//             client that asks for nothing more gets its login
//             packet encrypted and the rest in clear; one that asks for
//             encryption gets it for the whole session
//   required  the whole session is encrypted, whatever the client asked;
//             a client that cannot encrypt is dropped
// TLS runs inside PRELOGIN packets until the handshake ends, with a key and
// a self-signed certificate made at start-up. --raw appends every byte read
// from any client's socket, as it arrived, before any decryption.
// --tls-versions limits the TLS versions the server accepts (1.0 to 1.3;
// one, or the lowest and highest, as "1.3" or "1.0-1.1"); TLS 1.2 and
// below unless given, as TDS 7 servers. --tls-ciphers limits the cipher
// suites of TLS 1.2 and older to an OpenSSL cipher list.
// --error-text gives the refusal's message in wrong-password mode as
// UTF-16LE code units in hex (any unit, a lone surrogate or a control
// character included), instead of SQL Server's "Login failed for user".
//
// --extra-login adds a login the server accepts besides --user, with the
// same database rules. An accepted login may open the --database names,
// the --catalog names and the --catalog-for names given for its user.
// A batch that asks for sys.databases (any case) gets a result set of one
// NVARCHAR column "name": the --catalog names, the --catalog-for names of
// the logged-in user and, with --catalog-generate N, db00001 to dbN, sorted
// as a case-insensitive collation sorts them (ASCII case folded, otherwise
// by UTF-16 unit). --catalog-delay holds that answer back MS milliseconds
// (an attention or a closed socket meanwhile ends the wait and drops it);
// --catalog-fail answers with error 229 instead. Every other batch gets a
// bare DONE. A statement run through sp_executesql or sp_prepexec (as a
// driver does for a prepared statement) is answered as that batch would
// be; any other RPC gets a bare DONEPROC. --record also logs each SQL
// batch and RPC: "BATCH <text>", the UTF-16LE bytes in hex of the batch's
// text, of the statement an RPC runs, or else of the procedure's name
// ("procedure N" for one given by number).
#include "TlsSession.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <utility>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

enum class Mode { Accept, WrongPassword, UnknownDatabase, Silent, Close };
enum class Encryption { None, Login, Required };

struct Config {
    Mode mode = Mode::Accept;
    std::u16string user = u"sa";
    std::u16string password = u"secret";
    std::vector<std::u16string> databases;
    std::string record;
    std::string raw;
    int lifetimeSeconds = 120;
    bool ipv6 = false;
    Encryption encryption = Encryption::Login;
    std::optional<std::u16string> errorText;
    std::vector<std::pair<std::u16string, std::u16string>> extraLogins; // user, password
    std::vector<std::u16string> catalog;
    std::vector<std::pair<std::u16string, std::u16string>> catalogFor; // user, database
    std::size_t catalogGenerate = 0;
    std::chrono::milliseconds catalogDelay{0};
    bool catalogFail = false;
    int tlsMin = TLS1_VERSION;
    int tlsMax = TLS1_2_VERSION;
    std::string tlsCiphers;
};

Config config;
std::mutex recordMutex;
std::mutex rawMutex;
std::unique_ptr<tds_tls::Context> tlsContext;

// The PRELOGIN ENCRYPTION option's values.
constexpr std::uint8_t kEncryptOff = 0x00; // the login packet only
constexpr std::uint8_t kEncryptOn = 0x01;
constexpr std::uint8_t kEncryptNotSupported = 0x02;
constexpr std::uint8_t kEncryptRequired = 0x03;
constexpr std::uint8_t kPreloginEncryption = 0x01;

// Packet types (MS-TDS 2.2.3.1.1).
constexpr std::uint8_t kSqlBatch = 0x01;
constexpr std::uint8_t kRpc = 0x03;
constexpr std::uint8_t kTabularResult = 0x04;
constexpr std::uint8_t kAttention = 0x06;
constexpr std::uint8_t kLogin7 = 0x10;
constexpr std::uint8_t kPrelogin = 0x12;
constexpr std::uint8_t kEndOfMessage = 0x01;

// Tokens (MS-TDS 2.2.7).
constexpr std::uint8_t kTokenColMetadata = 0x81;
constexpr std::uint8_t kTokenRow = 0xD1;
constexpr std::uint8_t kTokenError = 0xAA;
constexpr std::uint8_t kTokenInfo = 0xAB;
constexpr std::uint8_t kTokenLoginAck = 0xAD;
constexpr std::uint8_t kTokenEnvChange = 0xE3;
constexpr std::uint8_t kTokenDone = 0xFD;
constexpr std::uint8_t kTokenDoneProc = 0xFE;
constexpr std::uint8_t kTokenDoneInProc = 0xFF;
constexpr std::uint8_t kTokenReturnStatus = 0x79;
constexpr std::uint8_t kTokenReturnValue = 0xAC;

constexpr std::uint16_t kDoneError = 0x0002;
constexpr std::uint16_t kDoneMore = 0x0001;
constexpr std::uint16_t kDoneCount = 0x0010;
constexpr std::uint16_t kCurCmdSelect = 0x00C1;
constexpr std::uint16_t kDoneAttention = 0x0020;

constexpr std::size_t kPacketSize = 4096;
const std::u16string kServerName = u"TDSTEST";
// Latin1_General_CI_AS: LCID 0x0409, flags and sort id as SQL Server sends them.
constexpr std::uint8_t kCollation[] = {0x09, 0x04, 0xD0, 0x00, 0x34};
// sysname is NVARCHAR(128); the most a non-MAX NVARCHAR declares is 4000.
constexpr std::size_t kSysnameChars = 128;
constexpr std::size_t kNVarCharMaxChars = 4000;

std::u16string FromUtf8(const std::string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = c;
        int extra = 0;
        if (c >= 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        }
        ++i;
        for (int k = 0; k < extra && i < text.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Hex(const std::u16string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (char16_t c : text) {
        for (const unsigned byte : {static_cast<unsigned>(c & 0xFF), static_cast<unsigned>(c >> 8)}) {
            hex += digits[byte >> 4];
            hex += digits[byte & 0xF];
        }
    }
    return hex.empty() ? "-" : hex;
}

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return text;
}

// --- Sending -------------------------------------------------------------

class Writer {
public:
    void Byte(std::uint8_t b) { bytes_.push_back(b); }
    void U16(std::uint16_t v) {
        Byte(v & 0xFF);
        Byte(v >> 8);
    }
    void U32(std::uint32_t v) {
        U16(v & 0xFFFF);
        U16(v >> 16);
    }
    void U32Be(std::uint32_t v) {
        Byte(v >> 24);
        Byte((v >> 16) & 0xFF);
        Byte((v >> 8) & 0xFF);
        Byte(v & 0xFF);
    }
    void U64(std::uint64_t v) {
        U32(v & 0xFFFFFFFF);
        U32(v >> 32);
    }
    void Ucs2(const std::u16string& text) {
        for (char16_t c : text) U16(c);
    }
    void BVarChar(const std::u16string& text) {
        Byte(static_cast<std::uint8_t>(text.size()));
        Ucs2(text);
    }
    void UsVarChar(const std::u16string& text) {
        U16(static_cast<std::uint16_t>(text.size()));
        Ucs2(text);
    }
    void Append(const std::vector<std::uint8_t>& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// A token with a USHORT length after its type.
void Token(Writer& out, std::uint8_t type, Writer& body) {
    out.Byte(type);
    out.U16(static_cast<std::uint16_t>(body.Bytes().size()));
    out.Append(body.Bytes());
}

// One client's connection: TLS on top of the socket while it is on.
struct Link {
    int fd;
    std::unique_ptr<tds_tls::Session> tls;
};

bool SendRaw(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool SendAll(Link& link, const std::uint8_t* data, std::size_t size) {
    if (!link.tls) return SendRaw(link.fd, data, size);
    std::vector<std::uint8_t> records;
    return link.tls->Write(data, size, records) && SendRaw(link.fd, records.data(), records.size());
}

bool SendMessage(Link& link, std::uint8_t type, const std::vector<std::uint8_t>& payload) {
    std::size_t offset = 0;
    std::uint8_t packetId = 1;
    do {
        const std::size_t chunk = std::min(payload.size() - offset, kPacketSize - 8);
        const bool last = offset + chunk == payload.size();
        const std::size_t length = chunk + 8;
        std::vector<std::uint8_t> packet = {type,
                                            static_cast<std::uint8_t>(last ? kEndOfMessage : 0),
                                            static_cast<std::uint8_t>(length >> 8),
                                            static_cast<std::uint8_t>(length & 0xFF),
                                            0,
                                            0x33, // SPID
                                            packetId++,
                                            0};
        packet.insert(packet.end(), payload.begin() + static_cast<std::ptrdiff_t>(offset),
                      payload.begin() + static_cast<std::ptrdiff_t>(offset + chunk));
        if (!SendAll(link, packet.data(), packet.size())) return false;
        offset += chunk;
    } while (offset < payload.size());
    return true;
}

void Done(Writer& out, std::uint8_t token, std::uint16_t status, std::uint16_t command = 0, std::uint64_t rows = 0) {
    out.Byte(token);
    out.U16(status);
    out.U16(command); // CurCmd
    out.U64(rows);    // DoneRowCount (8 bytes from TDS 7.2)
}

void Message(Writer& out, std::uint8_t token, std::uint32_t number, std::uint8_t state, std::uint8_t severity,
             const std::u16string& text) {
    Writer body;
    body.U32(number);
    body.Byte(state);
    body.Byte(severity);
    body.UsVarChar(text);
    body.BVarChar(kServerName);
    body.BVarChar(u""); // ProcName
    body.U32(1);        // LineNumber
    Token(out, token, body);
}

void EnvChange(Writer& out, std::uint8_t type, const std::u16string& newValue, const std::u16string& oldValue) {
    Writer body;
    body.Byte(type);
    body.BVarChar(newValue);
    body.BVarChar(oldValue);
    Token(out, kTokenEnvChange, body);
}

// --- Receiving -----------------------------------------------------------

// What the socket gives, logged for --raw as it came off the wire.
ssize_t ReceiveRaw(int fd, std::uint8_t* data, std::size_t size) {
    const ssize_t got = recv(fd, data, size, 0);
    if (got > 0 && !config.raw.empty()) {
        std::lock_guard lock(rawMutex);
        if (FILE* file = std::fopen(config.raw.c_str(), "ab")) {
            std::fwrite(data, 1, static_cast<std::size_t>(got), file);
            std::fclose(file);
        }
    }
    return got;
}

bool ReceiveAll(Link& link, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t got;
        if (link.tls) {
            got = link.tls->Read(data, size);
            if (got == 0) {
                std::uint8_t records[4096];
                const ssize_t more = ReceiveRaw(link.fd, records, sizeof records);
                if (more <= 0) return false;
                link.tls->Feed(records, static_cast<std::size_t>(more));
                continue;
            }
        } else {
            got = ReceiveRaw(link.fd, data, size);
        }
        if (got <= 0) return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

struct Received {
    std::uint8_t type;
    std::vector<std::uint8_t> payload;
};

// One whole message, packets joined; none when the peer left or stalled.
std::optional<Received> ReceiveMessage(Link& link) {
    Received message{};
    while (true) {
        std::uint8_t header[8];
        if (!ReceiveAll(link, header, sizeof header)) return std::nullopt;
        const std::size_t length = (static_cast<std::size_t>(header[2]) << 8) | header[3];
        if (length < 8) return std::nullopt;
        message.type = header[0];
        const std::size_t start = message.payload.size();
        message.payload.resize(start + length - 8);
        if (!ReceiveAll(link, message.payload.data() + start, length - 8)) return std::nullopt;
        if (header[1] & kEndOfMessage) return message;
    }
}

struct Login {
    std::u16string user;
    std::u16string password;
    std::u16string database;
    std::u16string application;
    std::u16string host;
};

std::uint16_t U16At(const std::vector<std::uint8_t>& p, std::size_t at) {
    return at + 1 < p.size() ? static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8)) : 0;
}

// A string of the LOGIN7 offset/length table (MS-TDS 2.2.6.4): offset from
// the start of the message, length in characters.
std::u16string Field(const std::vector<std::uint8_t>& p, std::size_t entry, bool obfuscated) {
    const std::size_t offset = U16At(p, entry);
    const std::size_t chars = U16At(p, entry + 2);
    std::u16string text;
    for (std::size_t i = 0; i < chars && offset + 2 * i + 1 < p.size(); ++i) {
        std::uint8_t lo = p[offset + 2 * i];
        std::uint8_t hi = p[offset + 2 * i + 1];
        if (obfuscated) {
            // The client swapped the nibbles of each byte, then XORed 0xA5.
            const auto undo = [](std::uint8_t b) {
                b ^= 0xA5;
                return static_cast<std::uint8_t>((b << 4) | (b >> 4));
            };
            lo = undo(lo);
            hi = undo(hi);
        }
        text += static_cast<char16_t>(lo | (hi << 8));
    }
    return text;
}

Login ParseLogin7(const std::vector<std::uint8_t>& p) {
    // Fixed part: 36 bytes; then ibHostName/cchHostName at 36, UserName 40,
    // Password 44, AppName 48, ServerName 52, Extension 56, CltIntName 60,
    // Language 64, Database 68.
    return Login{Field(p, 40, false), Field(p, 44, true), Field(p, 68, false), Field(p, 48, false),
                 Field(p, 36, false)};
}

void RecordLine(const std::string& line) {
    if (config.record.empty()) return;
    std::lock_guard lock(recordMutex);
    if (FILE* file = std::fopen(config.record.c_str(), "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

void Record(const Login& login) {
    RecordLine("LOGIN " + Hex(login.user) + " " + Hex(login.password) + " " + Hex(login.database) + " " +
               Hex(login.application) + " " + Hex(login.host));
}

std::uint32_t U32At(const std::vector<std::uint8_t>& p, std::size_t at) {
    return at + 3 < p.size() ? U16At(p, at) | (static_cast<std::uint32_t>(U16At(p, at + 2)) << 16) : 0;
}

std::u16string Utf16At(const std::vector<std::uint8_t>& p, std::size_t at, std::size_t bytes) {
    std::u16string text;
    for (std::size_t i = at; i + 1 < at + bytes && i + 1 < p.size(); i += 2) text += static_cast<char16_t>(U16At(p, i));
    return text;
}

// Where a batch's or an RPC's own data starts: after the ALL_HEADERS block
// that clients of TDS 7.2 and later put first (its first DWORD is its
// length).
std::size_t AfterHeaders(const std::vector<std::uint8_t>& p) {
    const std::uint32_t headers = U32At(p, 0);
    return headers >= 4 && headers <= p.size() ? headers : 0;
}

// The text of a SQL batch, UTF-16LE.
std::u16string BatchText(const std::vector<std::uint8_t>& p) {
    const std::size_t start = AfterHeaders(p);
    return Utf16At(p, start, p.size() - start);
}

// What an RPC asks for (MS-TDS 2.2.6.6): the procedure, by name or by the
// number of a well-known one, and the statement it runs, if any.
struct Call {
    std::u16string procedure;
    std::optional<std::u16string> statement;
    bool prepares = false; // sp_prepexec: a handle comes back
};

constexpr std::uint16_t kProcExecuteSql = 10;
constexpr std::uint16_t kProcPrepExec = 13;

// Each parameter's value in order: the text of an NVARCHAR, NCHAR or NTEXT
// one, none for any other, as far as the types are known.
std::vector<std::optional<std::u16string>> StringParameters(const std::vector<std::uint8_t>& p, std::size_t at) {
    std::vector<std::optional<std::u16string>> values;
    while (at + 3 <= p.size()) {
        at += 1 + 2 * static_cast<std::size_t>(p[at]) + 1; // name, status
        if (at >= p.size()) break;
        const std::uint8_t type = p[at++];
        switch (type) {
        case 0x26:
        case 0x68:
        case 0x6D:
        case 0x6E:
        case 0x6F:
        case 0x24: // INTN, BITN, FLTN, MONEYN, DATETIMN, GUID
            at += 1;
            if (at < p.size()) at += 1 + p[at];
            values.emplace_back();
            break;
        case 0xE7:
        case 0xEF:
        case 0xA7:
        case 0xAF:
        case 0xA5:
        case 0xAD: { // the (N)(VAR)CHAR and BINARY kinds
            const std::uint16_t maxLength = U16At(p, at);
            at += 2 + (type == 0xA5 || type == 0xAD ? 0 : 5);
            std::vector<std::uint8_t> value;
            bool isNull = false;
            if (maxLength == 0xFFFF) { // PLP: total length, then chunks until one of 0
                isNull = U32At(p, at) == 0xFFFFFFFF && U32At(p, at + 4) == 0xFFFFFFFF;
                at += 8;
                for (std::uint32_t chunk = U32At(p, at); !isNull && at + 4 <= p.size(); chunk = U32At(p, at)) {
                    at += 4;
                    if (chunk == 0) break;
                    value.insert(value.end(), p.begin() + static_cast<std::ptrdiff_t>(std::min(at, p.size())),
                                 p.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + chunk, p.size())));
                    at += chunk;
                }
            } else {
                const std::uint16_t length = U16At(p, at);
                at += 2;
                isNull = length == 0xFFFF;
                if (!isNull) {
                    value.assign(p.begin() + static_cast<std::ptrdiff_t>(std::min(at, p.size())),
                                 p.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + length, p.size())));
                    at += length;
                }
            }
            if (isNull || (type != 0xE7 && type != 0xEF)) {
                values.emplace_back();
            } else {
                values.emplace_back(Utf16At(value, 0, value.size()));
            }
            break;
        }
        case 0x63:
        case 0x23:
        case 0x22: { // NTEXT, TEXT, IMAGE
            at += 4 + (type == 0x22 ? 0 : 5);
            const std::uint32_t length = U32At(p, at);
            at += 4;
            if (type == 0x63 && length != 0xFFFFFFFF) {
                values.emplace_back(Utf16At(p, at, length));
            } else {
                values.emplace_back();
            }
            if (length != 0xFFFFFFFF) at += length;
            break;
        }
        default: return values; // a type the statement-running procedures do not put first
        }
    }
    return values;
}

Call ParseRpc(const std::vector<std::uint8_t>& p) {
    std::size_t at = AfterHeaders(p);
    Call call;
    const std::uint16_t nameLength = U16At(p, at);
    at += 2;
    std::optional<std::uint16_t> id;
    if (nameLength == 0xFFFF) {
        id = U16At(p, at);
        at += 2;
        call.procedure = id == kProcExecuteSql ? u"sp_executesql"
                         : id == kProcPrepExec ? u"sp_prepexec"
                                               : u"procedure " + FromUtf8(std::to_string(*id));
    } else {
        call.procedure = Utf16At(p, at, 2 * static_cast<std::size_t>(nameLength));
        at += 2 * static_cast<std::size_t>(nameLength);
        if (Lower(call.procedure) == u"sp_executesql") id = kProcExecuteSql;
        if (Lower(call.procedure) == u"sp_prepexec") id = kProcPrepExec;
    }
    at += 2; // OptionFlags
    if (id == kProcExecuteSql || id == kProcPrepExec) {
        call.prepares = id == kProcPrepExec;
        const auto values = StringParameters(p, at);
        // sp_executesql: @stmt first; sp_prepexec: @handle, @params, @stmt.
        const std::size_t index = call.prepares ? 2 : 0;
        if (index < values.size() && values[index]) call.statement = values[index];
    }
    return call;
}

// --- One client ----------------------------------------------------------

std::vector<std::uint8_t> PreloginResponse(std::uint8_t encryption) {
    // Options: VERSION, ENCRYPTION, INSTOPT, THREADID, MARS, then 0xFF.
    struct Option {
        std::uint8_t token;
        std::vector<std::uint8_t> data;
    };
    const Option options[] = {
        {0x00, {16, 0, 0x10, 0x00, 0, 0}}, // 16.0.4096, sub-build 0
        {kPreloginEncryption, {encryption}}, {0x02, {0x00}}, {0x03, {}}, {0x04, {0x00}},
    };
    const std::size_t headerSize = std::size(options) * 5 + 1;
    Writer out;
    std::size_t offset = headerSize;
    for (const Option& option : options) {
        out.Byte(option.token);
        out.Byte(static_cast<std::uint8_t>(offset >> 8));
        out.Byte(static_cast<std::uint8_t>(offset & 0xFF));
        out.Byte(static_cast<std::uint8_t>(option.data.size() >> 8));
        out.Byte(static_cast<std::uint8_t>(option.data.size() & 0xFF));
        offset += option.data.size();
    }
    out.Byte(0xFF);
    for (const Option& option : options) out.Append(option.data);
    return out.Bytes();
}

// The client's ENCRYPTION option, none when it sent none.
std::optional<std::uint8_t> ClientEncryption(const std::vector<std::uint8_t>& p) {
    for (std::size_t at = 0; at + 5 <= p.size() && p[at] != 0xFF; at += 5) {
        const std::size_t offset = (static_cast<std::size_t>(p[at + 1]) << 8) | p[at + 2];
        const std::size_t length = (static_cast<std::size_t>(p[at + 3]) << 8) | p[at + 4];
        if (p[at] == kPreloginEncryption && length >= 1 && offset < p.size()) return p[offset];
    }
    return std::nullopt;
}

// How much of the session TLS covers.
enum class Cover { None, Login, Session };

struct Negotiated {
    std::uint8_t answer;
    Cover cover;
};

Negotiated Negotiate(std::optional<std::uint8_t> client) {
    const bool clientCannot = !client || *client == kEncryptNotSupported;
    switch (config.encryption) {
    case Encryption::None: break;
    case Encryption::Login:
        if (clientCannot) break;
        if (*client == kEncryptOff) return {kEncryptOff, Cover::Login};
        return {kEncryptOn, Cover::Session};
    case Encryption::Required:
        // A client that cannot encrypt is told so; whatever it sends next
        // is not a handshake, which ends the connection.
        return {clientCannot ? kEncryptRequired : kEncryptOn, Cover::Session};
    }
    return {kEncryptNotSupported, Cover::None};
}

// The TLS handshake, carried in PRELOGIN packets both ways. TLS is on for
// the link once it returns true.
bool Handshake(Link& link) {
    auto session = std::make_unique<tds_tls::Session>(*tlsContext);
    while (true) {
        const auto message = ReceiveMessage(link);
        if (!message || message->type != kPrelogin) return false;
        std::vector<std::uint8_t> reply; // on failure, the alert that says why
        const tds_tls::Session::Step step = session->Handshake(message->payload, reply);
        if (!reply.empty() && !SendMessage(link, kPrelogin, reply)) return false;
        if (step == tds_tls::Session::Step::Failed) return false;
        if (step == tds_tls::Session::Step::Done) {
            link.tls = std::move(session);
            return true;
        }
    }
}

bool KnownLogin(const Login& login) {
    if (login.user == config.user && login.password == config.password) return true;
    for (const auto& [user, password] : config.extraLogins) {
        if (login.user == user && login.password == password) return true;
    }
    return false;
}

// The databases `user` may open besides the --database ones, in the order
// the server lists them.
std::vector<std::u16string> CatalogOf(const std::u16string& user) {
    std::vector<std::u16string> names = config.catalog;
    for (const auto& [owner, name] : config.catalogFor) {
        if (owner == user) names.push_back(name);
    }
    for (std::size_t n = 1; n <= config.catalogGenerate; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "db%05zu", n);
        names.push_back(FromUtf8(name));
    }
    const auto key = [](const std::u16string& name) { return std::make_pair(Lower(name), name); };
    std::sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    // Under a case-insensitive collation two names that differ in case
    // alone are one database.
    names.erase(
        std::unique(names.begin(), names.end(), [](const auto& a, const auto& b) { return Lower(a) == Lower(b); }),
        names.end());
    return names;
}

// The catalog, as a batch gets it or, `inProcedure`, as sp_executesql or
// (`prepared`) sp_prepexec returns it.
std::vector<std::uint8_t> CatalogResponse(const std::u16string& user, bool inProcedure = false, bool prepared = false) {
    Writer out;
    if (config.catalogFail) {
        Message(out, kTokenError, 229, 5, 14,
                u"The SELECT permission was denied on the object 'databases', database 'mssqlsystemresource', "
                u"schema 'sys'.");
        Done(out, inProcedure ? kTokenDoneProc : kTokenDone, kDoneError);
        return out.Bytes();
    }
    const std::vector<std::u16string> names = CatalogOf(user);
    // A name longer than sysname (only a hostile test gives one) widens the
    // column, so that it still arrives whole.
    std::size_t width = kSysnameChars;
    for (const std::u16string& name : names) width = std::max(width, name.size());

    out.Byte(kTokenColMetadata);
    out.U16(1);     // one column
    out.U32(0);     // UserType
    out.U16(0);     // Flags: not nullable, read-only
    out.Byte(0xE7); // NVARCHARTYPE
    out.U16(static_cast<std::uint16_t>(width * 2));
    for (std::uint8_t b : kCollation) out.Byte(b);
    out.BVarChar(u"name");
    for (const std::u16string& name : names) {
        out.Byte(kTokenRow);
        out.U16(static_cast<std::uint16_t>(name.size() * 2));
        out.Ucs2(name);
    }
    if (!inProcedure) {
        Done(out, kTokenDone, kDoneCount, kCurCmdSelect, names.size());
        return out.Bytes();
    }
    Done(out, kTokenDoneInProc, kDoneMore | kDoneCount, kCurCmdSelect, names.size());
    out.Byte(kTokenReturnStatus);
    out.U32(0);
    if (prepared) { // @handle, an INT output parameter
        out.Byte(kTokenReturnValue);
        out.U16(0);        // ordinal
        out.BVarChar(u""); // name
        out.Byte(0x01);    // output
        out.U32(0);        // UserType
        out.U16(0);        // Flags
        out.Byte(0x26);    // INTN
        out.Byte(4);
        out.Byte(4);
        out.U32(1);
    }
    Done(out, kTokenDoneProc, 0);
    return out.Bytes();
}

bool AsksForCatalog(const std::u16string& batch) { return Lower(batch).find(u"sys.databases") != std::u16string::npos; }

// Holds the catalog answer back; false when the client sent something
// (an attention) or left meanwhile, and the answer is to be dropped.
bool WaitOutDelay(int fd) {
    const auto end = std::chrono::steady_clock::now() + config.catalogDelay;
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) return true;
        pollfd pfd{fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (ready > 0) return false;
    }
}

std::vector<std::uint8_t> LoginResponse(const Login& login) {
    Writer out;
    const auto refuse = [&](bool unknownDatabase) {
        if (unknownDatabase) {
            Message(out, kTokenError, 4060, 1, 11,
                    u"Cannot open database \"" + login.database + u"\" requested by the login. The login failed.");
        }
        Message(out, kTokenError, 18456, 1, 14,
                !unknownDatabase && config.errorText ? *config.errorText
                                                     : u"Login failed for user '" + login.user + u"'.");
        Done(out, kTokenDone, kDoneError);
        return out.Bytes();
    };

    switch (config.mode) {
    case Mode::WrongPassword: return refuse(false);
    case Mode::UnknownDatabase: return refuse(true);
    default: break;
    }
    if (!KnownLogin(login)) return refuse(false);
    std::u16string database = login.database;
    if (database.empty() && !config.databases.empty()) database = config.databases.front();
    bool known = false;
    for (const std::u16string& name : config.databases) known = known || Lower(name) == Lower(database);
    for (const std::u16string& name : CatalogOf(login.user)) known = known || Lower(name) == Lower(database);
    if (!known) return refuse(true);

    EnvChange(out, 1, database, u"master");
    Message(out, kTokenInfo, 5701, 2, 0, u"Changed database context to '" + database + u"'.");
    {
        // SQL collation: Latin1_General_CI_AS (LCID 0x0409), old value empty.
        Writer body;
        body.Byte(7);
        body.Byte(sizeof kCollation);
        for (std::uint8_t b : kCollation) body.Byte(b);
        body.Byte(0);
        Token(out, kTokenEnvChange, body);
    }
    EnvChange(out, 2, u"us_english", u"");
    Message(out, kTokenInfo, 5703, 1, 0, u"Changed language setting to us_english.");
    {
        Writer body;
        body.Byte(1);           // SQL_TSQL
        body.U32Be(0x74000004); // TDS 7.4
        body.BVarChar(u"Microsoft SQL Server");
        for (std::uint8_t b : {16, 0, 0x10, 0x00}) body.Byte(b);
        Token(out, kTokenLoginAck, body);
    }
    EnvChange(out, 4, u"4096", u"4096");
    Done(out, kTokenDone, 0);
    return out.Bytes();
}

void SetTimeouts(int fd, int seconds) {
    timeval tv{seconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void Serve(int fd) {
    if (config.mode == Mode::Close) {
        close(fd);
        return;
    }
    SetTimeouts(fd, config.lifetimeSeconds);
    if (config.mode == Mode::Silent) {
        // Reads everything, answers nothing, until the client leaves.
        std::uint8_t sink[4096];
        while (ReceiveRaw(fd, sink, sizeof sink) > 0) {}
        close(fd);
        return;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    Link link{fd, nullptr};
    auto message = ReceiveMessage(link);
    Cover cover = Cover::None;
    if (message && message->type == kPrelogin) {
        const Negotiated negotiated = Negotiate(ClientEncryption(message->payload));
        cover = negotiated.cover;
        if (!SendMessage(link, kTabularResult, PreloginResponse(negotiated.answer)))
            message.reset();
        else if (cover != Cover::None && !Handshake(link))
            message.reset();
        else
            message = ReceiveMessage(link);
    } else if (config.encryption == Encryption::Required) {
        message.reset(); // a login without a pre-login could not be encrypted
    }
    if (!message || message->type != kLogin7) {
        close(fd);
        return;
    }
    const Login login = ParseLogin7(message->payload);
    Record(login);
    if (cover == Cover::Login) link.tls.reset(); // the client goes on in clear
    const std::vector<std::uint8_t> response = LoginResponse(login);
    const bool accepted = SendMessage(link, kTabularResult, response) && response[0] != kTokenError;
    // After a refused login SQL Server closes the connection; so do we.
    while (accepted) {
        message = ReceiveMessage(link);
        if (!message) break;
        Writer out;
        if (message->type == kSqlBatch) {
            const std::u16string batch = BatchText(message->payload);
            RecordLine("BATCH " + Hex(batch));
            if (!AsksForCatalog(batch))
                Done(out, kTokenDone, 0);
            else if (WaitOutDelay(fd))
                out.Append(CatalogResponse(login.user));
            else
                continue; // the attention that follows gets its DONE
        } else if (message->type == kRpc) {
            const Call call = ParseRpc(message->payload);
            RecordLine("BATCH " + Hex(call.statement.value_or(call.procedure)));
            if (!call.statement || !AsksForCatalog(*call.statement))
                Done(out, kTokenDoneProc, 0);
            else if (WaitOutDelay(fd))
                out.Append(CatalogResponse(login.user, true, call.prepares));
            else
                continue;
        } else if (message->type == kAttention)
            Done(out, kTokenDone, kDoneAttention);
        else
            break;
        if (!SendMessage(link, kTabularResult, out.Bytes())) break;
    }
    close(fd);
}

// --- Listening -----------------------------------------------------------

int Listen(int family, std::uint16_t port) {
    const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int rc;
    if (family == AF_INET) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        rc = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    } else {
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(port);
        address.sin6_addr = in6addr_loopback;
        rc = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    if (rc != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

[[noreturn]] void Usage(const char* problem) {
    std::fprintf(stderr, "tds_server: %s\n", problem);
    std::exit(2);
}

std::u16string FromUtf16LeHex(const std::string& hex) {
    if (hex.size() % 4 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        Usage("--error-text takes UTF-16LE code units in hex");
    }
    std::u16string text;
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        const auto unit = static_cast<unsigned>(std::stoul(hex.substr(i + 2, 2) + hex.substr(i, 2), nullptr, 16));
        text += static_cast<char16_t>(unit);
    }
    return text;
}

std::u16string CatalogName(const std::string& utf8) {
    std::u16string name = FromUtf8(utf8);
    if (name.empty()) Usage("a catalog name cannot be empty");
    if (name.size() > kNVarCharMaxChars) Usage("a catalog name is longer than an NVARCHAR column holds");
    return name;
}

int TlsVersion(const std::string& name) {
    if (name == "1.0") return TLS1_VERSION;
    if (name == "1.1") return TLS1_1_VERSION;
    if (name == "1.2") return TLS1_2_VERSION;
    if (name == "1.3") return TLS1_3_VERSION;
    Usage("a TLS version is 1.0, 1.1, 1.2 or 1.3");
}

void ParseArguments(int argc, char** argv) {
    bool databaseGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage("an option lacks its value");
            return argv[++i];
        };
        if (option == "--mode") {
            const std::string mode = value();
            if (mode == "accept")
                config.mode = Mode::Accept;
            else if (mode == "wrong-password")
                config.mode = Mode::WrongPassword;
            else if (mode == "unknown-database")
                config.mode = Mode::UnknownDatabase;
            else if (mode == "silent")
                config.mode = Mode::Silent;
            else if (mode == "close")
                config.mode = Mode::Close;
            else
                Usage("unknown mode");
        } else if (option == "--user") {
            config.user = FromUtf8(value());
        } else if (option == "--password") {
            config.password = FromUtf8(value());
        } else if (option == "--database") {
            config.databases.push_back(FromUtf8(value()));
            databaseGiven = true;
        } else if (option == "--record") {
            config.record = value();
        } else if (option == "--lifetime") {
            config.lifetimeSeconds = std::atoi(value().c_str());
            if (config.lifetimeSeconds <= 0) Usage("the lifetime must be positive");
        } else if (option == "--raw") {
            config.raw = value();
        } else if (option == "--encryption") {
            const std::string encryption = value();
            if (encryption == "none")
                config.encryption = Encryption::None;
            else if (encryption == "login")
                config.encryption = Encryption::Login;
            else if (encryption == "required")
                config.encryption = Encryption::Required;
            else
                Usage("unknown encryption");
        } else if (option == "--error-text") {
            config.errorText = FromUtf16LeHex(value());
        } else if (option == "--extra-login") {
            std::u16string user = FromUtf8(value());
            config.extraLogins.emplace_back(std::move(user), FromUtf8(value()));
        } else if (option == "--catalog") {
            config.catalog.push_back(CatalogName(value()));
        } else if (option == "--catalog-for") {
            std::u16string user = FromUtf8(value());
            config.catalogFor.emplace_back(std::move(user), CatalogName(value()));
        } else if (option == "--catalog-generate") {
            const std::string count = value();
            if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos || count.size() > 7)
                Usage("--catalog-generate takes a count up to 9999999");
            config.catalogGenerate = std::stoul(count);
        } else if (option == "--catalog-delay") {
            const std::string delay = value();
            if (delay.empty() || delay.find_first_not_of("0123456789") != std::string::npos || delay.size() > 9)
                Usage("--catalog-delay takes milliseconds");
            config.catalogDelay = std::chrono::milliseconds(std::stol(delay));
        } else if (option == "--catalog-fail") {
            config.catalogFail = true;
        } else if (option == "--tls-versions") {
            const std::string versions = value();
            const std::size_t dash = versions.find('-');
            config.tlsMin = TlsVersion(versions.substr(0, dash));
            config.tlsMax = dash == std::string::npos ? config.tlsMin : TlsVersion(versions.substr(dash + 1));
            if (config.tlsMin > config.tlsMax) Usage("the lowest TLS version is above the highest");
        } else if (option == "--tls-ciphers") {
            config.tlsCiphers = value();
        } else if (option == "--ipv6") {
            config.ipv6 = true;
        } else {
            Usage("unknown option");
        }
    }
    if (!databaseGiven) config.databases.push_back(u"master");
}

} // namespace

int main(int argc, char** argv) {
    ParseArguments(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    if (config.encryption != Encryption::None) {
        std::string error;
        tlsContext = tds_tls::Context::Create(error, config.tlsMin, config.tlsMax, config.tlsCiphers);
        if (!tlsContext) Usage(error.c_str());
    }

    const int listen4 = Listen(AF_INET, 0);
    if (listen4 < 0) Usage("cannot listen on 127.0.0.1");
    const std::uint16_t port = PortOf(listen4);
    const int listen6 = config.ipv6 ? Listen(AF_INET6, port) : -1;
    std::printf("PORT %u IPV6 %d\n", static_cast<unsigned>(port), listen6 >= 0 ? 1 : 0);
    std::fflush(stdout);

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(config.lifetimeSeconds);
    while (std::chrono::steady_clock::now() < end) {
        pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {listen4, POLLIN, 0}, {listen6, POLLIN, 0}};
        if (poll(fds, listen6 >= 0 ? 3 : 2, 200) < 0) continue;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char byte;
            if (read(STDIN_FILENO, &byte, 1) <= 0) break; // the parent is gone
        }
        for (int k = 1; k < 3; ++k) {
            if (fds[k].fd >= 0 && (fds[k].revents & POLLIN)) {
                const int client = accept4(fds[k].fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) std::thread(Serve, client).detach();
            }
        }
    }
    // Open client sockets close with the process.
    std::_Exit(0);
}
