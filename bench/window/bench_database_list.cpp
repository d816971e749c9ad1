// The database field's list in the real Qt window against the TDS test
// server on loopback, beside what it does without a window: a Test's round
// trip and the catalog query on one connection, run in the same process,
// against the same server with the same encryption.
// - BM_TestRoundTripPlusQuery: Open, the query, Close.
// - BM_DownToFirstDatabase: from Down in the field to the first of the
//   server's names in the list; counts the 20 ms repaint ticks that came
//   late (over 40 ms) while it filled, the busy-window tests' measure.
#include "TdsTestServer.h"
#include "platform/codepage/Codepage.h"
#include "platform/dbconn/DatabaseConnection.h"
#include "platform/toolkit/Toolkit.h"
#include "platform/toolkit/qt/QtForm.h"
#include "settings/ConnectionString.h"
#include "support/TempFolder.h"
#include "window/Controls.h"
#include "window/Layout.h"
#include "window/Tfrmset.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

using tolvex::test::TdsTestServer;

tolvex::platform::Application* application = nullptr;

TdsTestServer::Options Catalog() {
    TdsTestServer::Options options;
    options.catalog = {u"erp", u"master", u"reports", u"\u8D22\u52A1"};
    return options;
}

std::string Address(const TdsTestServer& server) { return "127.0.0.1," + std::to_string(server.Port()); }

void BM_TestRoundTripPlusQuery(benchmark::State& state) {
    TdsTestServer server(Catalog());
    tolvex::platform::DatabaseConnection connection;
    connection.SetConnectionString(
        tolvex::platform::AnsiToUtf16(tolvex::BuildConnectionString({Address(server), "", "sa", "secret", ""})));
    for (auto _ : state) {
        connection.Open();
        benchmark::DoNotOptimize(connection.QueryDatabaseNames(std::chrono::seconds(15)));
        connection.Close();
    }
}
BENCHMARK(BM_TestRoundTripPlusQuery)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_DownToFirstDatabase(benchmark::State& state) {
    tolvex::test::IsolatedStores stores;
    TdsTestServer server(Catalog());
    auto owned = application->CreateForm(tolvex::SettingsFormLayout());
    auto* form = dynamic_cast<tolvex::platform::qt::QtForm*>(owned.get());
    tolvex::Tfrmset frmset(*form);
    frmset.FormCreate();
    form->show();
    const auto edit = [&](tolvex::platform::ControlName name) { return qobject_cast<QLineEdit*>(form->Control(name)); };
    edit(tolvex::controls::tserver)->setText(QString::fromStdString(Address(server)));
    edit(tolvex::controls::tsa)->setText("sa");
    edit(tolvex::controls::tpass)->setText("secret");
    QLineEdit* field = edit(tolvex::controls::tdate);
    field->clear();
    field->setFocus();
    QApplication::processEvents();

    QElapsedTimer clock;
    qint64 lastTick = 0;
    long late = 0;
    QTimer ticks;
    ticks.setInterval(20);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (now - lastTick > 40) ++late;
        lastTick = now;
        form->update();
    });
    for (auto _ : state) {
        clock.start();
        lastTick = 0;
        ticks.start();
        QTest::keyClick(field, Qt::Key_Down);
        const auto* list = form->findChild<QTreeWidget*>(QStringLiteral("tdateSuggestions"));
        // The status line alone until the server's names come.
        while (!list || list->topLevelItemCount() < 2) {
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            if (!list) list = form->findChild<QTreeWidget*>(QStringLiteral("tdateSuggestions"));
            if (clock.elapsed() > 15000) {
                state.SkipWithError("no database listed within 15 s");
                break;
            }
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        ticks.stop();
        QTest::keyClick(field, Qt::Key_Escape);
        QApplication::processEvents();
    }
    state.counters["late_ticks"] = static_cast<double>(late);
}
BENCHMARK(BM_DownToFirstDatabase)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    tolvex::platform::Application app(argc, argv);
    application = &app;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
