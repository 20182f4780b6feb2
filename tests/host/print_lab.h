#pragma once

// A private CUPS for the host's printing tests, run inside the test network namespace:
// a cupsd (started by tests/services/cups.sh into a folder of our own) with its file
// queue, and an ippeveprinter photo printer (4x6, 5x7, Letter at 300 dpi, PNG and JPEG)
// behind an IPP Everywhere queue. ippeveprinter needs the avahi of the namespace.

#include <QString>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace host_testing {

class PrintLab {
public:
    PrintLab();
    ~PrintLab();

    // Empty when everything runs; otherwise what failed.
    QString error() const { return _error; }

    QString socketPath() const { return _socket; }
    QString fileQueue() const { return _fileQueue; }
    QString fileQueuePpd() const { return _ppd; }
    QString cupsDir() const { return _cupsDir; }
    QString eveQueue() const { return QStringLiteral("velloway-eve"); }
    // Where ippeveprinter keeps each received document ("<job>-velloway_photo.png").
    QString eveSpool() const { return _eveSpool; }

    // Runs a CUPS client command against our scheduler; true on exit code 0.
    bool cupsCommand(const QString &program, const QStringList &arguments, QString *output = nullptr) const;

private:
    bool start();
    QTemporaryDir _dir;
    QString _error, _socket, _fileQueue, _ppd, _cupsDir, _eveSpool;
    std::unique_ptr<QProcess> _eve;
};

} // namespace host_testing
