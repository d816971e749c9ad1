#include "TdsTestServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tolvex::test {

namespace {

std::u16string FromHex(const std::string& hex) {
    if (hex == "-") return {};
    std::u16string text;
    for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) {
        const unsigned lo = std::stoul(hex.substr(i, 2), nullptr, 16);
        const unsigned hi = std::stoul(hex.substr(i + 2, 2), nullptr, 16);
        text += static_cast<char16_t>(lo | (hi << 8));
    }
    return text;
}

const char* ModeName(TdsMode mode) {
    switch (mode) {
    case TdsMode::Accept: return "accept";
    case TdsMode::WrongPassword: return "wrong-password";
    case TdsMode::UnknownDatabase: return "unknown-database";
    case TdsMode::Silent: return "silent";
    case TdsMode::CloseAtOnce: return "close";
    }
    return "accept";
}

const char* EncryptionName(TdsEncryption encryption) {
    switch (encryption) {
    case TdsEncryption::None: return "none";
    case TdsEncryption::Login: return "login";
    case TdsEncryption::Required: return "required";
    }
    return "none";
}

} // namespace

std::string ToUtf8(const std::u16string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string TdsTestServer::ProgramPath() { return TOLVEX_TDS_SERVER_PATH; }

TdsTestServer::TdsTestServer(const Options& options) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tds_server.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("tds_server: no temporary folder");
    directory_ = pattern;
    recordPath_ = directory_ + "/logins";
    rawPath_ = directory_ + "/raw";

    std::vector<std::string> arguments = {ProgramPath(),
                                          "--mode",
                                          ModeName(options.mode),
                                          "--user",
                                          ToUtf8(options.user),
                                          "--password",
                                          ToUtf8(options.password),
                                          "--record",
                                          recordPath_,
                                          "--lifetime",
                                          "300",
                                          "--encryption",
                                          EncryptionName(options.encryption),
                                          "--raw",
                                          rawPath_};
    for (const std::u16string& database : options.databases) {
        arguments.push_back("--database");
        arguments.push_back(ToUtf8(database));
    }
    for (const auto& [user, password] : options.extraLogins) {
        arguments.insert(arguments.end(), {"--extra-login", ToUtf8(user), ToUtf8(password)});
    }
    for (const std::u16string& name : options.catalog) {
        arguments.insert(arguments.end(), {"--catalog", ToUtf8(name)});
    }
    for (const auto& [user, name] : options.catalogFor) {
        arguments.insert(arguments.end(), {"--catalog-for", ToUtf8(user), ToUtf8(name)});
    }
    if (options.catalogGenerate > 0) {
        arguments.insert(arguments.end(), {"--catalog-generate", std::to_string(options.catalogGenerate)});
    }
    if (options.catalogDelay.count() > 0) {
        arguments.insert(arguments.end(), {"--catalog-delay", std::to_string(options.catalogDelay.count())});
    }
    if (options.catalogFail) arguments.push_back("--catalog-fail");
    if (options.ipv6) arguments.push_back("--ipv6");
    if (!options.tlsVersions.empty()) arguments.insert(arguments.end(), {"--tls-versions", options.tlsVersions});
    if (!options.tlsCiphers.empty()) arguments.insert(arguments.end(), {"--tls-ciphers", options.tlsCiphers});
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0) throw std::runtime_error("tds_server: no pipe");
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        throw std::runtime_error("tds_server: no pipe");
    }
    // No PR_SET_PDEATHSIG: it follows the forking thread, not the process.
    // The end of standard input stops the server when this process dies.
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    if (pid < 0) {
        close(toChild[1]);
        close(fromChild[0]);
        throw std::runtime_error("tds_server: cannot start");
    }
    pid_ = pid;
    stdinFd_ = toChild[1];

    // "PORT <n> IPV6 <0|1>\n", within a few seconds.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fromChild[0], POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0) continue;
        char buffer[64];
        const ssize_t got = read(fromChild[0], buffer, sizeof buffer);
        if (got <= 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    close(fromChild[0]);
    unsigned port = 0;
    int ipv6 = 0;
    if (std::sscanf(line.c_str(), "PORT %u IPV6 %d", &port, &ipv6) != 2 || port == 0) {
        Stop();
        throw std::runtime_error("tds_server did not start: " + line);
    }
    port_ = static_cast<std::uint16_t>(port);
    ipv6_ = ipv6 == 1;
}

TdsTestServer::~TdsTestServer() { Stop(); }

void TdsTestServer::Stop() {
    if (stdinFd_ >= 0) close(stdinFd_); // the server stops at the end of its input
    stdinFd_ = -1;
    if (pid_ > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
        directory_.clear();
    }
}

std::vector<TdsLogin> TdsTestServer::Logins() const {
    std::vector<TdsLogin> logins;
    std::ifstream file(recordPath_);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string tag, user, password, database;
        if (fields >> tag >> user >> password >> database && tag == "LOGIN") {
            logins.push_back({FromHex(user), FromHex(password), FromHex(database)});
        }
    }
    return logins;
}

std::vector<TdsClientNames> TdsTestServer::ClientNames() const {
    std::vector<TdsClientNames> names;
    std::ifstream file(recordPath_);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string tag, user, password, database, application, host;
        if (fields >> tag >> user >> password >> database >> application >> host && tag == "LOGIN") {
            names.push_back({FromHex(application), FromHex(host)});
        }
    }
    return names;
}

std::vector<std::u16string> TdsTestServer::Batches() const {
    std::vector<std::u16string> batches;
    std::ifstream file(recordPath_);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string tag, text;
        if (fields >> tag >> text && tag == "BATCH") batches.push_back(FromHex(text));
    }
    return batches;
}

std::string TdsTestServer::RawBytesRead() const {
    std::ifstream file(rawPath_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::uint16_t ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

} // namespace tolvex::test
