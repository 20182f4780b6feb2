#pragma once

// A started app scope over a temporary HOME whose printing channel is the host's, talking
// to a private cupsd (the print lab) with two queues of different media:
//   "velloway-file"   4x6, 5x7, A4, US Letter
//   "velloway-strip"  2x6, 4x6, 6x8
// The remote configuration comes from a content server on loopback listing
// "printerConfigs" -> "linux": ["gone.pcfg", "ours.pcfg"]; tests serve those files. The
// printer settings dialog is answered by `presenter` (the test's own answer), and every
// dialog the screens open is answered and recorded by `dialogs`.

#include <QCoreApplication>
#include <QUrl>

#include "print_lab.h"
#include "printing_channel.h"

#include "../app/station_fakes.h"

#include "controllers/print_controller.h"
#include "platform/clock.h"
#include "platform/database.h"
#include "platform/method_channel.h"
#include "printers/printers.h"
#include "printers/printers_windows.h"
#include "providers.h"
#include "ui/dialog_service.h"

#include "support/test_support.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QCoreApplication>
#include <QUrl>

#include <cups/cups.h>

#include <deque>
#include <functional>
#include <memory>

namespace printers_test {

inline const QString kFileQueue = QStringLiteral("velloway-file");
inline const QString kStripQueue = QStringLiteral("velloway-strip");

inline bool addStripQueue(host_testing::PrintLab &lab, const QString &ppd = QString()) {
    const QString file = ppd.isEmpty() ? lab.cupsDir() + QStringLiteral("/velloway-strip.ppd") : ppd;
    return lab.cupsCommand(QStringLiteral("lpadmin"),
                           {QStringLiteral("-p"), kStripQueue, QStringLiteral("-E"), QStringLiteral("-v"),
                            QStringLiteral("file://") + lab.cupsDir() + QStringLiteral("/output/velloway-strip.out"),
                            QStringLiteral("-P"), file});
}

// The print lab of this test process, with the strip queue added.
inline host_testing::PrintLab &lab() {
    static host_testing::PrintLab *lab = [] {
        auto *made = new host_testing::PrintLab(false);
        // Shared by every suite of the program; its scheduler stops with the program
        // instead of living on after it.
        qAddPostRoutine([] {
            delete lab;
            lab = nullptr;
        });
        if (!made->error().isEmpty())
            return made;
        qputenv("CUPS_SERVER", made->socketPath().toUtf8());
        QFile base(made->fileQueuePpd());
        base.open(QIODevice::ReadOnly);
        QByteArray ppd = base.readAll();
        // Same printer, other media: 2x6 strips, 4x6 and 6x8.
        const QByteArray sizes[][2] = {{"5x7/5x7\"", "2x6/2x6\""}, {"A4/A4", "6x8/6x8\""}};
        ppd.replace("[360 504]", "[144 432]").replace("\"0 0 360 504\"", "\"0 0 144 432\"")
            .replace("\"360 504\"", "\"144 432\"");
        ppd.replace("[595 842]", "[432 576]").replace("\"18 36 577 806\"", "\"0 0 432 576\"")
            .replace("\"595 842\"", "\"432 576\"");
        for (const auto &pair : sizes) {
            ppd.replace(QByteArray("*PageSize ") + pair[0], QByteArray("*PageSize ") + pair[1]);
            ppd.replace(QByteArray("*PageRegion ") + pair[0], QByteArray("*PageRegion ") + pair[1]);
            ppd.replace(QByteArray("*ImageableArea ") + pair[0], QByteArray("*ImageableArea ") + pair[1]);
            ppd.replace(QByteArray("*PaperDimension ") + pair[0], QByteArray("*PaperDimension ") + pair[1]);
        }
        // No US Letter on the strip printer.
        QList<QByteArray> lines = ppd.split('\n');
        lines.removeIf([](const QByteArray &line) { return line.contains("Letter"); });
        ppd = lines.join('\n');
        const QString stripPpd = made->cupsDir() + QStringLiteral("/velloway-strip.ppd");
        QFile out(stripPpd);
        out.open(QIODevice::WriteOnly);
        out.write(ppd);
        out.close();
        addStripQueue(*made, stripPpd);
        return made;
    }();
    return *lab;
}

// Answers the screens' dialogs as a person would and records what they showed.
class DialogAnswers : public QObject {
public:
    struct Shown {
        QString kind;
        QVariantMap arguments;
    };

    explicit DialogAnswers(DialogService &service) : _service(service) {
        connect(&service, &DialogService::requested, this, [this](int id, const QString &kind, const QVariantMap &args) {
            shown.push_back({kind, args});
            QVariant answer;
            for (auto it = _answers.begin(); it != _answers.end(); ++it) {
                if (it->first == kind) {
                    answer = it->second;
                    _answers.erase(it);
                    break;
                }
            }
            _service.complete(id, answer);
        });
    }
    // The next dialog of that kind gets this answer (any other: closed without one).
    void answer(const QString &kind, const QVariant &value) { _answers.emplace_back(kind, value); }
    // The message dialogs shown, as "title: text".
    QStringList messages() const {
        QStringList texts;
        for (const Shown &s : shown)
            if (s.arguments.contains(QStringLiteral("text")))
                texts << s.arguments.value(QStringLiteral("title")).toString() + QStringLiteral(": ") +
                             s.arguments.value(QStringLiteral("text")).toString();
        return texts;
    }
    const Shown *last(const QString &kind) const {
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
            if (it->kind == kind)
                return &*it;
        return nullptr;
    }

    std::vector<Shown> shown;

private:
    DialogService &_service;
    std::deque<std::pair<QString, QVariant>> _answers;
};

class PrinterStation {
public:
    PrinterStation() {
        host::registerHostChannels(MethodChannelRegistry::instance(), printing);
        printing.setOptionsPresenter([this](const host::QueueInfo &queue, const host::DeviceMode &start,
                                            std::function<void(std::optional<host::DeviceMode>)> done) {
            ++dialogsShown;
            presented = start;
            done(presenter ? presenter(queue, start) : std::nullopt);
        });
        content.setConfig("v1", R"({"printerConfigs":{"linux":["gone.pcfg","ours.pcfg"],"windows":["w.pcfg"]}})");
        {
            Database db(home.dataFolder() + QStringLiteral("/.velloway.db"));
            Store settings = db.store(PrintController::settingsStoreName);
            settings.put("selectedPrinter", kFileQueue.toStdString());
            settings.put("confirmationPrintMode", "off");
        }
        AppScopeOptions options;
        options.remoteConfig.configUrl = content.configUrl();
        options.remoteConfig.assetsFolder = testing_support::sourcePath(QStringLiteral("app/assets"));
        options.analytics = AnalyticsSettings();
        options.installCrashLog = false;
        options.startWebServer = false;
        options.connectivity.followNetworkChanges = false;
        options.connectivity.connectionKinds = [] { return Connectivity::Kinds{}; };
        scope = std::make_unique<AppScope>(options);
        testing_support::await(scope->start());
        answers = std::make_unique<DialogAnswers>(*scope->dialogs());
        // The start-up import of the remote printer configurations has run its course.
        testing_support::waitUntil([this] { return content.requestsFor("ours.pcfg") > 0; }, std::chrono::seconds(10));
        testing_support::await(print().refreshPrintSizes());
    }
    ~PrinterStation() {
        answers.reset();
        scope->dispose();
        scope.reset();
        host::unregisterHostChannels(MethodChannelRegistry::instance());
        printing.waitForIdle();
        Printers::reset();
    }

    PrintController &print() { return *scope->printController(); }
    Database &database() { return *scope->database(); }
    DialogService &dialogs() { return *scope->dialogs(); }

    testing_support::TempHome home;
    station_fakes::ContentServer content;
    host::PrintingChannel printing;
    std::unique_ptr<AppScope> scope;
    std::unique_ptr<DialogAnswers> answers;
    // The settings dialog's answer for the settings it starts from; none: "Cancel".
    std::function<std::optional<host::DeviceMode>(const host::QueueInfo &, const host::DeviceMode &)> presenter;
    std::optional<host::DeviceMode> presented;
    int dialogsShown = 0;
};

// Jobs of a queue that cupsd knows (pending or done), newest last.
inline QList<int> jobsOf(const QString &queue) {
    cups_job_t *jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    QList<int> ids;
    for (int i = 0; i < n; ++i)
        ids.append(jobs[i].id);
    cupsFreeJobs(n, jobs);
    std::sort(ids.begin(), ids.end());
    return ids;
}

// One attribute of a job as cupsd holds it ("" when the job has none).
inline QByteArray jobAttribute(int id, const char *name) {
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr,
                 QStringLiteral("ipp://localhost/jobs/%1").arg(id).toUtf8().constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    ipp_t *job = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/jobs/");
    QByteArray value;
    if (ipp_attribute_t *a = job ? ippFindAttribute(job, name, IPP_TAG_ZERO) : nullptr) {
        if (ippGetValueTag(a) == IPP_TAG_INTEGER || ippGetValueTag(a) == IPP_TAG_ENUM)
            value = QByteArray::number(ippGetInteger(a, 0));
        else
            value = ippGetString(a, 0, nullptr);
    }
    ippDelete(job);
    return value;
}

} // namespace printers_test
