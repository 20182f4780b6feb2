#pragma once

#include <QByteArray>
#include <QDir>
#include <QSaveFile>
#include <QString>

#include <stdexcept>

namespace generated_print {

// Writes a generated print into the temporary folder. QSaveFile commits by rename, so a
// failed write leaves no partial file behind. Throws std::runtime_error on failure.
inline QString writeTempFile(const QString &fileName, const QByteArray &bytes) {
    const QString path = QDir(QDir::tempPath()).filePath(fileName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(("cannot create " + path + ": " + file.errorString()).toStdString());
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
    }
    if (!file.commit())
        throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
    return path;
}

} // namespace generated_print
