#include "print_lab.h"


#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>

#ifndef VELLOWAY_TEST_SERVICES_DIR
#define VELLOWAY_TEST_SERVICES_DIR ""
#endif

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

const char *kFilePpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "VWHOST.PPD"
*Manufacturer: "Velloway"
*Product: "(Velloway Test File Printer)"
*ModelName: "Velloway Test File Printer"
*ShortNickName: "Velloway Test File Printer"
*NickName: "Velloway Test File Printer"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsVersion: 2.4
*cupsFilter2: "image/png application/vnd.cups-raw 0 @FILTER@"
*cupsFilter2: "image/jpeg application/vnd.cups-raw 0 @FILTER@"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: 4x6
*PageSize 4x6/4x6": "<</PageSize[288 432]>>setpagedevice"
*PageSize 5x7/5x7": "<</PageSize[360 504]>>setpagedevice"
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageSize Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: 4x6
*PageRegion 4x6/4x6": "<</PageSize[288 432]>>setpagedevice"
*PageRegion 5x7/5x7": "<</PageSize[360 504]>>setpagedevice"
*PageRegion A4/A4: "<</PageSize[595 842]>>setpagedevice"
*PageRegion Letter/US Letter: "<</PageSize[612 792]>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: 4x6
*ImageableArea 4x6/4x6": "0 0 288 432"
*ImageableArea 5x7/5x7": "0 0 360 504"
*ImageableArea A4/A4: "18 36 577 806"
*ImageableArea Letter/US Letter: "18 36 594 756"
*DefaultPaperDimension: 4x6
*PaperDimension 4x6/4x6": "288 432"
*PaperDimension 5x7/5x7": "360 504"
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/US Letter: "612 792"
*OpenUI *Resolution/Resolution: PickOne
*OrderDependency: 10 AnySetup *Resolution
*DefaultResolution: 300dpi
*Resolution 300dpi/300 DPI: "<</HWResolution[300 300]>>setpagedevice"
*CloseUI: *Resolution
*OpenUI *ColorModel/Color Mode: PickOne
*OrderDependency: 10 AnySetup *ColorModel
*DefaultColorModel: RGB
*ColorModel RGB/Color: "<</cupsColorSpace 1>>setpagedevice"
*ColorModel Gray/Grayscale: "<</cupsColorSpace 0>>setpagedevice"
*CloseUI: *ColorModel
*DefaultFont: Courier
*Font Courier: Standard "(001.004S)" Standard ROM
)PPD";

bool writeFile(const QString &path, const QByteArray &text, QFileDevice::Permissions permissions = {}) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        return false;
    file.close();
    return permissions ? file.setPermissions(permissions) : true;
}

constexpr QFileDevice::Permissions kReadable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther;

quint16 freePort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

QString avahiBus() {
    // A benchmark that brings its own namespace and avahi names their bus.
    if (const QString own = qEnvironmentVariable("VELLOWAY_AVAHI_BUS"); !own.isEmpty())
        return own;
    QFile file(QStringLiteral(VELLOWAY_TEST_SERVICES_DIR "/avahi/avahi.env"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("DBUS_SYSTEM_BUS_ADDRESS="))
            return QString::fromUtf8(line.mid(int(qstrlen("DBUS_SYSTEM_BUS_ADDRESS="))));
    return {};
}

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

PrintLab::PrintLab(bool withEve, const QString &queueSuffix) : _queueSuffix(queueSuffix) {
    if (!start(withEve) && _error.isEmpty())
        _error = QStringLiteral("print lab did not start");
}

PrintLab::~PrintLab() {
    holdScheduler(false); // a held process would not end by SIGTERM
    for (auto *process : {_network.get(), _eve.get(), _cupsd.get()}) {
        if (!process)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished();
        }
    }
}

bool PrintLab::holdScheduler(bool held) {
    if (!_cupsd || _cupsd->state() != QProcess::Running)
        return false;
    return ::kill(pid_t(_cupsd->processId()), held ? SIGSTOP : SIGCONT) == 0;
}

bool PrintLab::cupsCommand(const QString &program, const QStringList &arguments, QString *output) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), _socket);
    return run(program, arguments, env, output);
}

bool PrintLab::start(bool withEve) {
    if (!_dir.isValid())
        return false;
    // cupsd's filters run as lp: the folders on the way must be open to it.
    QFile::setPermissions(_dir.path(), kReadable);
    _cupsDir = _dir.path() + QStringLiteral("/cups");
    _eveSpool = _dir.path() + QStringLiteral("/eve");
    return startCupsd() && (!withEve || startEve());
}

bool PrintLab::startCupsd() {
    QDir root(_cupsDir);
    for (const char *sub : {"etc/ssl", "spool/tmp", "cache", "run", "log", "output", "filter"})
        root.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(_cupsDir, kReadable);
    QFile::setPermissions(_cupsDir + QStringLiteral("/output"), kReadable | QFileDevice::WriteOther | QFileDevice::WriteGroup);
    _socket = _cupsDir + QStringLiteral("/cups.sock");
    _ppd = _cupsDir + QStringLiteral("/velloway-file.ppd");
    const QString filter = _cupsDir + QStringLiteral("/filter/velloway-copy");
    const QString d = _cupsDir;
    bool ok = writeFile(filter, "#!/bin/sh\n# CUPS filter: job user title copies options [file]\n"
                                "if [ -n \"$6\" ]; then exec cat -- \"$6\"; else exec cat; fi\n",
                        kReadable);
    QFile::setPermissions(_cupsDir + QStringLiteral("/filter"), kReadable);
    ok = ok && writeFile(_ppd, QByteArray(kFilePpd).replace("@FILTER@", filter.toUtf8()));
    ok = ok && writeFile(d + QStringLiteral("/etc/cups-files.conf"),
                         QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/spool/tmp\n"
                                        "CacheDir %1/cache\nStateDir %1/run\nServerKeychain %1/etc/ssl\n"
                                        "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                                        "PageLog %1/log/page_log\nFileDevice Yes\nUser lp\nGroup lp\n"
                                        "SystemGroup root\n")
                             .arg(d)
                             .toUtf8());
    ok = ok && writeFile(d + QStringLiteral("/etc/cupsd.conf"),
                         QStringLiteral("LogLevel debug\nMaxLogSize 0\nListen %1\nBrowsing No\n"
                                        "BrowseLocalProtocols none\nDefaultShared No\nWebInterface No\n"
                                        "DefaultAuthType None\nPreserveJobHistory Yes\nPreserveJobFiles No\n"
                                        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                        "<Policy default>\n  JobPrivateAccess all\n  JobPrivateValues none\n"
                                        "  SubscriptionPrivateAccess all\n  SubscriptionPrivateValues none\n"
                                        "  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                             .arg(_socket)
                             .toUtf8());
    if (!ok) {
        _error = QStringLiteral("cannot write the cupsd configuration");
        return false;
    }
    _cupsd = std::make_unique<QProcess>();
    _cupsd->setStandardOutputFile(d + QStringLiteral("/log/cupsd.out"));
    _cupsd->setStandardErrorFile(d + QStringLiteral("/log/cupsd.out"), QIODevice::Append);
    _cupsd->start(QStringLiteral("cupsd"), {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/etc/cupsd.conf"),
                                            QStringLiteral("-s"), d + QStringLiteral("/etc/cups-files.conf")});
    if (!_cupsd->waitForStarted(5000)) {
        _error = QStringLiteral("cupsd did not start");
        return false;
    }
    const QDeadlineTimer deadline(30000);
    bool up = false;
    while (!deadline.hasExpired() && _cupsd->state() == QProcess::Running) {
        if (QFile::exists(_socket) && cupsCommand(QStringLiteral("lpstat"), {QStringLiteral("-r")})) {
            up = true;
            break;
        }
        QThread::msleep(50);
    }
    if (!up) {
        QFile log(d + QStringLiteral("/log/error_log"));
        log.open(QIODevice::ReadOnly);
        _error = QStringLiteral("cupsd is not answering: ") + QString::fromUtf8(log.readAll().right(2000));
        return false;
    }
    QString output;
    if (!cupsCommand(QStringLiteral("lpadmin"), {QStringLiteral("-p"), fileQueue(), QStringLiteral("-E"), QStringLiteral("-v"),
                                                 QStringLiteral("file://") + d + QStringLiteral("/output/velloway-file.out"),
                                                 QStringLiteral("-P"), _ppd},
                     &output)) {
        _error = QStringLiteral("lpadmin file queue: ") + output;
        return false;
    }
    return true;
}

quint16 PrintLab::startIppEve(const QString &name, const QString &spool, bool advertised,
                              std::unique_ptr<QProcess> &process) {
    QDir().mkpath(spool);
    // ippeveprinter registers with DNS-SD, so it talks to the namespace's avahi.
    QFile attrs(_dir.path() + QStringLiteral("/eve.attrs"));
    if (!attrs.exists() && (!attrs.open(QIODevice::WriteOnly) || attrs.write(kEveAttributes) < 0))
        return 0;
    attrs.close();
    const quint16 port = freePort();
    const QString log = spool + QStringLiteral(".log");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), avahiBus());
    process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(log);
    QStringList arguments{QStringLiteral("-p"), QString::number(port), QStringLiteral("-d"), spool,
                          QStringLiteral("-k"), QStringLiteral("-a"), attrs.fileName(),
                          // Each job done at once: by itself it spends seconds "printing" every page.
                          QStringLiteral("-c"), QStringLiteral("/bin/true")};
    if (!advertised)
        arguments << QStringLiteral("-r") << QStringLiteral("off"); // no DNS-SD registration
    process->start(QStringLiteral("ippeveprinter"), arguments << name);
    if (!process->waitForStarted(5000)) {
        _error = QStringLiteral("ippeveprinter did not start");
        return 0;
    }
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && process->state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (probe.waitForConnected(200))
            return port;
        QThread::msleep(50);
    }
    QFile file(log);
    file.open(QIODevice::ReadOnly);
    _error = QStringLiteral("ippeveprinter is not answering: ") + QString::fromUtf8(file.readAll());
    return 0;
}

bool PrintLab::startNetworkPrinter(const QString &name) {
    return startIppEve(name, _dir.path() + QStringLiteral("/network"), true, _network) != 0;
}

QString PrintLab::networkPrinterLog() const {
    QFile file(_dir.path() + QStringLiteral("/network.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(no log)");
}

bool PrintLab::startEve() {
    QString output;
    const quint16 port = startIppEve(QStringLiteral("Velloway Eve"), _eveSpool, false, _eve);
    if (port == 0)
        return false;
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
