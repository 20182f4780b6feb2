#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString dataFolder() {
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::home().filePath(QStringLiteral("Documents"));
    return QDir(docs).filePath(QStringLiteral("quillon"));
}

QString assetsFolder() {
    const QByteArray env = qgetenv("VELLOWAY_ASSETS_DIR");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("app_assets"));
}

bool isInsideDataFolder(const QString &path) {
    const QString root = QFileInfo(dataFolder()).canonicalFilePath();
    const QString target = QFileInfo(path).canonicalFilePath();
    if (root.isEmpty() || target.isEmpty())
        return false;
    return target.startsWith(root + QLatin1Char('/'));
}
