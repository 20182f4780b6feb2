#pragma once

// The settings page's rules, apart from any screen: the five-tap debug switch, the update
// rule, the clock line and the QR placement summary.

#include <QDateTime>
#include <QString>

#include <optional>

namespace settings_page {

// Taps on the version text. A series goes on while at most 2000 ms lie between two taps;
// the fifth tap of a series switches debug mode and starts a new series.
class VersionTapCounter {
public:
    static constexpr qint64 kSeriesGapMs = 2000;
    static constexpr int kTapsToToggle = 5;

    struct Outcome {
        enum Kind { nothing, hint, toggle } kind = nothing;
        int remaining = 0; // taps still missing, for a hint
    };
    Outcome tap(const QDateTime &now);
    void reset();
    int count() const { return _count; }

private:
    int _count = 0;
    std::optional<QDateTime> _lastTapAt;
};

// "3 more taps to enable debug mode" ("disable" while debug mode is on).
QString tapHintText(int remaining, bool debugMode);
// "Debug mode enabled" / "Debug mode disabled", after the change.
QString debugToggledText(bool debugModeNow);

// "2.3.1.45": the package version and build number joined by ".".
QString currentVersion(const QString &version, const QString &buildNumber);
// "2.3.1 (Build 45)".
QString versionText(const QString &version, const QString &buildNumber);
// "Update available (v<remote>)" when the remote version is present and differs, as a
// text, from the current one (an older remote version too); else none.
std::optional<QString> updateButtonText(const std::optional<QString> &remoteVersion, const QString &currentVersion);

// "UTC+05:30", "UTC-03:30", "UTC+00:00".
QString zoneLabel(int offsetFromUtcSeconds);
// "UTC  <utc>    •    Local  <local> <zone>", the times as "yyyy-MM-dd HH:mm:ss"; the
// local time is `now` in its own offset (pass the machine's local time).
QString clockLine(const QDateTime &now);

// "Bottom-right corner preset on every size" for none, else "1 size customized",
// "3 sizes customized".
QString placementSummary(int placements);

} // namespace settings_page
