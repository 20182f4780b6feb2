#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QTemporaryFile>

#include <stdexcept>

namespace generated_print {

// Writes a generated print into the temporary folder as "<stem>-<unique>.png". The file is
// created exclusively, so two prints rendered in the same millisecond (two printers that
// reconnect together) never share a file; a failed write removes it. Throws
// std::runtime_error on failure.
inline QString writeTempFile(const QString &stem, const QByteArray &bytes) {
    QTemporaryFile file(QDir(QDir::tempPath()).filePath(stem + QStringLiteral("-XXXXXX.png")));
    if (!file.open())
        throw std::runtime_error(("cannot create " + file.fileTemplate() + ": " + file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error(("cannot write " + file.fileName() + ": " + file.errorString()).toStdString());
    file.close();
    file.setAutoRemove(false);
    return file.fileName();
}

} // namespace generated_print
