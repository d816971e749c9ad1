// dbconn_probe SERVER DATABASE LOGIN PASSWORD [TIMEOUT_MS]
// One Open and Close through the connection layer, as the Test command does;
// exit status 0 when the connection opened. For timing whole processes.
#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/DatabaseConnection.h"
#include "settings/ConnectionString.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: dbconn_probe SERVER DATABASE LOGIN PASSWORD [TIMEOUT_MS]\n");
        return 2;
    }
    const tolvex::ConnectionSettings settings{argv[1], argv[2], argv[3], argv[4], ""};
    tolvex::platform::DatabaseConnection connection;
    if (argc == 6) connection.SetConnectTimeout(std::chrono::milliseconds(std::stoll(argv[5])));
    try {
        connection.SetConnectionString(tolvex::platform::AnsiToUtf16(tolvex::BuildConnectionString(settings)));
        connection.Open();
        connection.Close();
    } catch (const tolvex::Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
