// Connection round trip and time to fail. The silent-server case waits the
// default 15 s deadline each iteration, so it runs only when
// TOLVEX_BENCH_SILENT=1 is set.
#include "Error.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/DatabaseConnection.h"
#include "settings/ConnectionString.h"
#include "TdsTestServer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using tolvex::platform::DatabaseConnection;
using tolvex::test::TdsMode;
using tolvex::test::TdsTestServer;

std::u16string ConnectionString(std::uint16_t port) {
    const tolvex::ConnectionSettings settings{"127.0.0.1," + std::to_string(port), "erp", "sa", "secret", ""};
    return tolvex::platform::AnsiToUtf16(tolvex::BuildConnectionString(settings));
}

TdsTestServer::Options ServerOptions(TdsMode mode) {
    TdsTestServer::Options options;
    options.mode = mode;
    options.databases = {u"erp"};
    return options;
}

void BM_OpenClose(benchmark::State& state) {
    TdsTestServer server(ServerOptions(TdsMode::Accept));
    DatabaseConnection connection;
    connection.SetConnectionString(ConnectionString(server.Port()));
    for (auto _ : state) {
        connection.Open();
        connection.Close();
    }
}
BENCHMARK(BM_OpenClose)->Unit(benchmark::kMillisecond);

void FailOnce(DatabaseConnection& connection, benchmark::State& state) {
    try {
        connection.Open();
        state.SkipWithError("the connection opened");
    } catch (const tolvex::Error&) {}
}

void BM_FailClosedPort(benchmark::State& state) {
    DatabaseConnection connection;
    connection.SetConnectionString(ConnectionString(tolvex::test::ClosedPort()));
    for (auto _ : state) FailOnce(connection, state);
}
BENCHMARK(BM_FailClosedPort)->Unit(benchmark::kMillisecond);

void BM_FailSilentServerDefaultDeadline(benchmark::State& state) {
    TdsTestServer server(ServerOptions(TdsMode::Silent));
    DatabaseConnection connection; // the default 15 s
    connection.SetConnectionString(ConnectionString(server.Port()));
    for (auto _ : state) FailOnce(connection, state);
}

} // namespace

int main(int argc, char** argv) {
    const char* silent = std::getenv("TOLVEX_BENCH_SILENT");
    if (silent != nullptr && std::string(silent) == "1") {
        benchmark::RegisterBenchmark("BM_FailSilentServerDefaultDeadline", BM_FailSilentServerDefaultDeadline)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
