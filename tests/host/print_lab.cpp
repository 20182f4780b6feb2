#include "print_lab.h"

#include "support/test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>

namespace host_testing {

namespace {

const char *kEveAttributes = R"(ATTR text printer-make-and-model "Velloway Eve Photo"
ATTR mimeMediaType document-format-supported application/octet-stream,image/png,image/jpeg,image/pwg-raster
ATTR keyword media-default na_index-4x6_4x6in
ATTR keyword media-supported na_index-4x6_4x6in,na_5x7_5x7in,na_letter_8.5x11in
ATTR keyword media-ready na_index-4x6_4x6in
ATTR collection media-col-default {
  MEMBER collection media-size { MEMBER integer x-dimension 10160 MEMBER integer y-dimension 15240 }
  MEMBER integer media-bottom-margin 0 MEMBER integer media-left-margin 0 MEMBER integer media-right-margin 0 MEMBER integer media-top-margin 0
}
ATTR collection media-col-ready {
  MEMBER collection media-size { MEMBER integer x-dimension 10160 MEMBER integer y-dimension 15240 }
  MEMBER integer media-bottom-margin 0 MEMBER integer media-left-margin 0 MEMBER integer media-right-margin 0 MEMBER integer media-top-margin 0
}
ATTR collection media-col-database {
  MEMBER collection media-size { MEMBER integer x-dimension 10160 MEMBER integer y-dimension 15240 }
  MEMBER integer media-bottom-margin 0 MEMBER integer media-left-margin 0 MEMBER integer media-right-margin 0 MEMBER integer media-top-margin 0
},{
  MEMBER collection media-size { MEMBER integer x-dimension 12700 MEMBER integer y-dimension 17780 }
  MEMBER integer media-bottom-margin 0 MEMBER integer media-left-margin 0 MEMBER integer media-right-margin 0 MEMBER integer media-top-margin 0
},{
  MEMBER collection media-size { MEMBER integer x-dimension 21590 MEMBER integer y-dimension 27940 }
  MEMBER integer media-bottom-margin 423 MEMBER integer media-left-margin 423 MEMBER integer media-right-margin 423 MEMBER integer media-top-margin 423
}
ATTR collection media-size-supported {
  MEMBER integer x-dimension 10160 MEMBER integer y-dimension 15240
},{
  MEMBER integer x-dimension 12700 MEMBER integer y-dimension 17780
},{
  MEMBER integer x-dimension 21590 MEMBER integer y-dimension 27940
}
ATTR integer media-bottom-margin-supported 0,423
ATTR integer media-left-margin-supported 0,423
ATTR integer media-right-margin-supported 0,423
ATTR integer media-top-margin-supported 0,423
ATTR resolution printer-resolution-default 300dpi
ATTR resolution printer-resolution-supported 300dpi
ATTR resolution pwg-raster-document-resolution-supported 300dpi
ATTR keyword pwg-raster-document-type-supported srgb_8
ATTR keyword print-color-mode-supported color,monochrome
ATTR keyword print-color-mode-default color
)";

bool run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env, QString *output,
         int timeoutMs = 30000) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        if (output)
            *output = QStringLiteral("timed out");
        return false;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

PrintLab::PrintLab() {
    if (!start() && _error.isEmpty())
        _error = QStringLiteral("print lab did not start");
}

PrintLab::~PrintLab() {
    if (_eve) {
        _eve->terminate();
        if (!_eve->waitForFinished(3000)) {
            _eve->kill();
            _eve->waitForFinished();
        }
    }
    QString ignored;
    run(QStringLiteral("bash"),
        {testing_support::sourcePath(QStringLiteral("tests/services/cups.sh")), QStringLiteral("stop"), _cupsDir},
        QProcessEnvironment::systemEnvironment(), &ignored);
}

bool PrintLab::cupsCommand(const QString &program, const QStringList &arguments, QString *output) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), _socket);
    return run(program, arguments, env, output);
}

bool PrintLab::start() {
    if (!_dir.isValid())
        return false;
    QDir(_dir.path()).mkpath(QStringLiteral("eve"));
    QFile::setPermissions(_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
    _cupsDir = _dir.path() + QStringLiteral("/cups");
    _eveSpool = _dir.path() + QStringLiteral("/eve");

    QString output;
    if (!run(QStringLiteral("bash"),
             {testing_support::sourcePath(QStringLiteral("tests/services/cups.sh")), QStringLiteral("start"), _cupsDir},
             QProcessEnvironment::systemEnvironment(), &output)) {
        _error = QStringLiteral("cupsd: ") + output;
        return false;
    }
    QFile envFile(_cupsDir + QStringLiteral("/cups.env"));
    if (!envFile.open(QIODevice::ReadOnly)) {
        _error = QStringLiteral("no cups.env");
        return false;
    }
    for (const QByteArray &line : envFile.readAll().split('\n')) {
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QString key = QString::fromUtf8(line.left(eq)), value = QString::fromUtf8(line.mid(eq + 1));
        if (key == QLatin1String("CUPS_SERVER"))
            _socket = value;
        else if (key == QLatin1String("FILE_QUEUE"))
            _fileQueue = value;
        else if (key == QLatin1String("FILE_QUEUE_PPD"))
            _ppd = value;
    }

    // ippeveprinter registers with DNS-SD, so it talks to the namespace's avahi.
    const auto avahi = testing_support::serviceEnv(QStringLiteral("avahi"));
    QFile attrs(_dir.path() + QStringLiteral("/eve.attrs"));
    if (!attrs.open(QIODevice::WriteOnly) || attrs.write(kEveAttributes) < 0)
        return false;
    attrs.close();
    const quint16 port = testing_support::freeLoopbackPort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), avahi.value(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS")));
    _eve = std::make_unique<QProcess>();
    _eve->setProcessEnvironment(env);
    _eve->setProcessChannelMode(QProcess::MergedChannels);
    _eve->setStandardOutputFile(_dir.path() + QStringLiteral("/eve.log"));
    _eve->start(QStringLiteral("ippeveprinter"),
                {QStringLiteral("-p"), QString::number(port), QStringLiteral("-d"), _eveSpool, QStringLiteral("-k"),
                 QStringLiteral("-a"), attrs.fileName(), QStringLiteral("-r"), QStringLiteral("off"),
                 QStringLiteral("Velloway Eve")});
    if (!_eve->waitForStarted(5000)) {
        _error = QStringLiteral("ippeveprinter did not start");
        return false;
    }
    bool up = false;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && _eve->state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (probe.waitForConnected(200)) {
            up = true;
            break;
        }
        QThread::msleep(50);
    }
    if (!up) {
        QFile log(_dir.path() + QStringLiteral("/eve.log"));
        log.open(QIODevice::ReadOnly);
        _error = QStringLiteral("ippeveprinter is not answering: ") + QString::fromUtf8(log.readAll());
        return false;
    }
    const QString uri = QStringLiteral("ipp://127.0.0.1:%1/ipp/print").arg(port);
    if (!cupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-p"), eveQueue(), QStringLiteral("-E"), QStringLiteral("-v"),
                                                 uri, QStringLiteral("-m"), QStringLiteral("everywhere")},
                     &output)) {
        _error = QStringLiteral("lpadmin everywhere: ") + output;
        return false;
    }
    if (!cupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-d"), eveQueue()}, &output)) {
        _error = QStringLiteral("lpadmin -d: ") + output;
        return false;
    }
    return true;
}

} // namespace host_testing
