#include "ui/settings/settings_page_rules.h"

namespace settings_page {

VersionTapCounter::Outcome VersionTapCounter::tap(const QDateTime &now) {
    if (_lastTapAt && _lastTapAt->msecsTo(now) > kSeriesGapMs)
        _count = 0;
    _lastTapAt = now;
    ++_count;
    if (_count == kTapsToToggle) {
        _count = 0;
        return {Outcome::toggle, 0};
    }
    if (_count >= 2)
        return {Outcome::hint, kTapsToToggle - _count};
    return {};
}

void VersionTapCounter::reset() {
    _count = 0;
    _lastTapAt.reset();
}

QString tapHintText(int remaining, bool debugMode) {
    return QStringLiteral("%1 more taps to %2 debug mode")
        .arg(remaining)
        .arg(debugMode ? QStringLiteral("disable") : QStringLiteral("enable"));
}

QString debugToggledText(bool debugModeNow) {
    return debugModeNow ? QStringLiteral("Debug mode enabled") : QStringLiteral("Debug mode disabled");
}

QString currentVersion(const QString &version, const QString &buildNumber) {
    return version + QLatin1Char('.') + buildNumber;
}

QString versionText(const QString &version, const QString &buildNumber) {
    return QStringLiteral("%1 (Build %2)").arg(version, buildNumber);
}

std::optional<QString> updateButtonText(const std::optional<QString> &remoteVersion, const QString &current) {
    if (!remoteVersion || *remoteVersion == current)
        return std::nullopt;
    return QStringLiteral("Update available (v%1)").arg(*remoteVersion);
}

QString zoneLabel(int offsetFromUtcSeconds) {
    const int magnitude = offsetFromUtcSeconds < 0 ? -offsetFromUtcSeconds : offsetFromUtcSeconds;
    return QStringLiteral("UTC%1%2:%3")
        .arg(offsetFromUtcSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 3600 / 60, 2, 10, QLatin1Char('0'));
}

QString clockLine(const QDateTime &now) {
    const QString pattern = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return QStringLiteral("UTC  ") + now.toUTC().toString(pattern) + QStringLiteral("    \u2022    Local  ") +
           now.toString(pattern) + QLatin1Char(' ') + zoneLabel(now.offsetFromUtc());
}

QString placementSummary(int placements) {
    if (placements == 0)
        return QStringLiteral("Bottom-right corner preset on every size");
    return QStringLiteral("%1 size%2 customized").arg(placements).arg(placements == 1 ? QString() : QStringLiteral("s"));
}

} // namespace settings_page
