// The start check of the tracking service on an SQLite data file of
// 1,000,000 hits (20 campaigns, a place on every hit, as the service writes
// them): the check the service makes (every page, and every index against
// the rows of its table), on the file as a clean end of the service leaves
// it (no log) and as a killed one does (a log of 20,000 further hits and its
// shared-memory file); beside it, the check of the pages alone that the
// service made before, and the whole start of kestrap-tracking on the file,
// from its launch to its address printed.
//
// The file is made once in a folder beside the benchmark; the first pass
// over it also reads it from the disk. Each figure prints its own line.
#include <benchmark/benchmark.h>

#include "foundation/digests.h"
#include "tracking/service/tracking_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr int kHits = 1000000;
constexpr int kLoggedHits = 20000;

std::unique_ptr<QTemporaryDir> gDir;
QString gClosed, gLogged;

bool Fill(QSqlQuery& q, int first, int count) {
    if (!q.prepare("INSERT INTO hits (campaign, dt, digest, link, cc, rc, city, lat, lon)"
                   " VALUES (?, ?, ?, ?, 'FR', '11', 'Paris', '48.85', '2.35')"))
        return false;
    for (int i = first; i < first + count; ++i) {
        q.addBindValue(QStringLiteral("07EA0C0D17%1").arg(i % 20, 2, 10, QChar('0')));
        q.addBindValue(QStringLiteral("2026%1").arg(70112000 + i % 100000));
        q.addBindValue(QString::fromStdString(MD5Base64("reader" + std::to_string(i) + "@exemple.fr")));
        q.addBindValue(i % 5 - 1);
        if (!q.exec()) return false;
    }
    return true;
}

// The file with the service's own tables, then the hits; and a copy with a
// log, its files copied while its writer still holds them.
bool MakeFiles() {
    gDir = std::make_unique<QTemporaryDir>(QCoreApplication::applicationDirPath() + "/check-XXXXXX");
    gClosed = gDir->filePath("closed.sqlite");
    gLogged = gDir->filePath("logged.sqlite");
    {
        TTrackingService service(gClosed);
        if (!service.IsReady()) return false;
    }
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fill");
        db.setDatabaseName(gClosed);
        QSqlQuery q(db);
        ok = db.open() && db.transaction() && Fill(q, 0, kHits) && db.commit();
        if (!ok) std::fprintf(stderr, "%s\n", qPrintable(q.lastError().text()));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("fill");
    const QString scratch = gDir->filePath("writer.sqlite");
    if (!ok || !QFile::copy(gClosed, scratch)) return false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "log");
        db.setDatabaseName(scratch);
        QSqlQuery q(db);
        ok = db.open() && q.exec("PRAGMA wal_autocheckpoint = 0") && db.transaction() && Fill(q, kHits, kLoggedHits) &&
             db.commit();
        for (const char* part : {"", "-wal", "-shm"}) ok = ok && QFile::copy(scratch + part, gLogged + part);
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase("log");
    std::printf("data file: %d hits, %.0f MB; with a log of %d more hits, %.1f MB of log\n", kHits,
                double(QFileInfo(gClosed).size()) / 1e6, kLoggedHits, double(QFileInfo(gLogged + "-wal").size()) / 1e6);
    return ok;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_StartCheck(benchmark::State& state) {
    const QString file = state.range(0) ? gLogged : gClosed;
    double last = 0;
    for (auto _ : state) {
        QString error;
        const auto t0 = std::chrono::steady_clock::now();
        if (!CheckDataFile(file, error)) state.SkipWithError(qPrintable(error));
        last = Seconds(t0);
    }
    std::printf("start check (integrity_check), %s: %.2f s\n", state.range(0) ? "with a log" : "no log", last);
}
BENCHMARK(BM_StartCheck)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

// The check of the pages alone, on a read-only connection of its own: the
// service's check before it matched the indexes to their rows.
void BM_PagesOnlyCheck(benchmark::State& state) {
    double last = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "quick");
            db.setConnectOptions("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI");
            db.setDatabaseName(QUrl::fromLocalFile(gClosed).toString(QUrl::FullyEncoded) + "?mode=ro&immutable=1");
            QSqlQuery q(db);
            if (!db.open() || !q.exec("PRAGMA quick_check") || !q.next() || q.value(0).toString() != "ok")
                state.SkipWithError("quick_check failed");
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase("quick");
        last = Seconds(t0);
    }
    std::printf("check of the pages only (quick_check), no log: %.2f s\n", last);
}
BENCHMARK(BM_PagesOnlyCheck)->Iterations(3)->Unit(benchmark::kMillisecond);

// kestrap-tracking on a copy of the file, from its launch to its address.
void BM_ServiceStart(benchmark::State& state) {
    const QString copy = gDir->filePath("start.sqlite");
    double last = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const char* part : {"", "-wal", "-shm"}) QFile::remove(copy + part);
        QFile::copy(gClosed, copy);
        QProcess service;
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        service.start(QCoreApplication::applicationDirPath() + "/../bin/kestrap-tracking", {"127.0.0.1", "0", copy});
        if (!service.waitForReadyRead(120000)) state.SkipWithError("the service did not start");
        last = Seconds(t0);
        state.PauseTiming();
        service.kill();
        service.waitForFinished(5000);
        state.ResumeTiming();
    }
    std::printf("start of kestrap-tracking, no log: %.2f s\n", last);
}
BENCHMARK(BM_ServiceStart)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!MakeFiles()) {
        std::fprintf(stderr, "cannot make the data file\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
