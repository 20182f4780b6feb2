// A station-less IPP server for real clients (ipptool, lp, the benchmark): two virtual
// printers behind the IPP pipeline stage on a loopback port, and a job callback that
// records each job on standard output.
//
//   ipp_test_server [--port N] [--bind ADDRESS] [--jobs complete|abort|hold]
//
// Prints "LISTENING <port>" once bound. Printers: "/ipp/print/1-normal" (4x6 in) and
// "/ipp/print/9-strip" (2x6 in); any other path reaches the first one. Jobs: "complete"
// (default) completes each job right after its answer, as the station does once a print
// returns; "abort" aborts it before the answer, as when no printer is selected; "hold"
// leaves it processing.
#include "ipp/ipp_print_service.h"
#include "platform/http_server.h"
#include "platform/leftover_work.h"
#include "platform/log.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <iostream>

namespace {

// The server itself; its objects are gone when it returns.
int serve() {
    devlog::setFileEnabled(false);

    quint16 port = 0;
    QString bind = QStringLiteral("127.0.0.1");
    QString jobs = QStringLiteral("complete");
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--port") && i + 1 < args.size())
            port = quint16(args[++i].toUInt());
        else if (a == QLatin1String("--bind") && i + 1 < args.size())
            bind = args[++i];
        else if (a == QLatin1String("--jobs") && i + 1 < args.size())
            jobs = args[++i];
        else {
            std::cerr << "usage: ipp_test_server [--port N] [--bind ADDRESS] [--jobs complete|abort|hold]\n";
            return 2;
        }
    }
    std::vector<IppServiceTarget> targets;
    auto makeTargets = [&](quint16 boundPort) {
        const QString host = bind.contains(QLatin1Char(':')) ? QLatin1Char('[') + bind + QLatin1Char(']') : bind;
        auto uri = [&](const QString &key) {
            return QStringLiteral("ipp://%1:%2/ipp/print/%3").arg(host).arg(boundPort).arg(key);
        };
        targets = {
            {QStringLiteral("1-normal"),
             std::make_shared<IppPrinter>(QStringLiteral("Test Printer \u2013 4x6 Normal"), uri(QStringLiteral("1-normal")),
                                          101.6, 152.4),
             nullptr},
            {QStringLiteral("9-strip"),
             std::make_shared<IppPrinter>(QStringLiteral("Test Printer \u2013 2x6 Strip"), uri(QStringLiteral("9-strip")),
                                          50.8, 152.4),
             nullptr},
        };
    };

    auto onJob = [&](std::shared_ptr<IppJob> job, std::optional<IppServiceTarget> target) {
        const QByteArray head = job->documentData.left(2).toHex();
        std::printf("JOB key=%s id=%d format=%s compression=%s copies=%d bytes=%lld head=%s name=%s\n",
                    target ? qPrintable(target->key) : "legacy", job->id,
                    qPrintable(job->documentFormat.value_or(QStringLiteral("none"))),
                    qPrintable(job->compression.value_or(QStringLiteral("none"))), job->copies,
                    static_cast<long long>(job->documentData.size()), head.constData(),
                    qPrintable(job->jobName.value_or(QStringLiteral("none"))));
        std::fflush(stdout);
        if (jobs == QLatin1String("abort"))
            job->abort();
        else if (jobs == QLatin1String("complete"))
            QTimer::singleShot(0, [job] { job->markCompleted(); });
        return IppJobIntake::taken;
    };

    http::Handler notIpp = [](http::Request &) -> QCoro::Task<http::Response> {
        co_return http::Response::error(404, QStringLiteral("Not found"));
    };
    http::Handler handler =
        http::Pipeline().add(ippMiddleware([&] { return targets; }, onJob)).handler(notIpp);

    HttpServer server(handler);
    try {
        server.listen(port, QHostAddress(bind));
    } catch (const std::exception &e) {
        std::cerr << "listen failed: " << e.what() << "\n";
        return 1;
    }
    makeTargets(server.port());
    std::printf("LISTENING %u\n", unsigned(server.port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int code = serve();
    // What was left waiting as the server's objects went ends now, before the process does.
    finishLeftoverWork();
    return code;
}
