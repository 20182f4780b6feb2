#pragma once

// The settings page's backend, living as long as the page: the auto-delete and QR cards
// over the photo and print controllers (each change replaces the value by a copy), the
// debug switch behind the version text, the clock row, the help and update links, and the
// page's flows (QR placement, Reset Account, Reset Velloway). A flow that awaits a dialog
// or a call stops quietly when the page has gone.
//
//   SettingsPageBackend { id: backend; scope: page.scope }
//   Label { text: backend.clockText }

#include "ui/scope_backend.h"
#include "ui/settings/settings_page_rules.h"

#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <vector>

#include <QtQml/qqmlregistration.h>

class PhotoController;
class PrintController;
class QuillonApiController;

struct SettingsPageTiming {
    int clockIntervalMs = 1000;
    int tapHintMs = 800;
    int debugToggledMs = 2000;
};

class SettingsPageBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    // Auto-delete: the entries' labels and the current one's index.
    Q_PROPERTY(QStringList autoDeleteNames READ autoDeleteNames CONSTANT)
    Q_PROPERTY(int autoDeleteIndex READ autoDeleteIndex NOTIFY autoDeleteChanged)
    // QR on prints.
    Q_PROPERTY(bool qrEnabled READ qrEnabled NOTIFY qrChanged)
    Q_PROPERTY(int qrLinkTypeIndex READ qrLinkTypeIndex NOTIFY qrChanged)
    Q_PROPERTY(int qrModeIndex READ qrModeIndex NOTIFY qrChanged)
    Q_PROPERTY(QString qrLinkLine READ qrLinkLine NOTIFY qrChanged)
    Q_PROPERTY(QString qrModeLine READ qrModeLine NOTIFY qrChanged)
    Q_PROPERTY(QString placementSummary READ placementSummary NOTIFY qrChanged)
    Q_PROPERTY(bool debugMode READ debugMode NOTIFY debugModeChanged)
    // The quick start guide's slot: shown while it has not been dismissed, or after
    // "View Step-by-Step Setup Guide" (then on its completed view).
    Q_PROPERTY(bool guideShown READ guideShown NOTIFY guideChanged)
    Q_PROPERTY(bool guideCompleted READ guideCompleted NOTIFY guideChanged)
    Q_PROPERTY(bool showGuideLink READ showGuideLink NOTIFY guideChanged)
    // Footer and clock.
    Q_PROPERTY(QString versionText READ versionText NOTIFY footerChanged)
    Q_PROPERTY(QString updateText READ updateText NOTIFY footerChanged)
    Q_PROPERTY(QString clockText READ clockText NOTIFY clockTextChanged)
public:
    explicit SettingsPageBackend(QObject *parent = nullptr);
    ~SettingsPageBackend() override;

    // Set before the page is complete (tests shorten the clock).
    SettingsPageTiming timing;

    QStringList autoDeleteNames() const;
    int autoDeleteIndex() const;
    bool qrEnabled() const;
    int qrLinkTypeIndex() const;
    int qrModeIndex() const;
    QString qrLinkLine() const;
    QString qrModeLine() const;
    QString placementSummary() const;
    bool debugMode() const;
    bool guideShown() const;
    bool guideCompleted() const;
    bool showGuideLink() const { return !guideShown() && _quickStartSeen(); }
    QString versionText() const;
    QString updateText() const;
    QString clockText() const { return _clockText; }

    Q_INVOKABLE void setAutoDeleteIndex(int index);
    Q_INVOKABLE void setQrEnabled(bool enabled);
    Q_INVOKABLE void setQrLinkTypeIndex(int index);
    Q_INVOKABLE void setQrModeIndex(int index);
    Q_INVOKABLE void customizePlacement();
    Q_INVOKABLE void tapVersion();
    Q_INVOKABLE void showQuickStartGuide();
    Q_INVOKABLE void dismissQuickStart();
    Q_INVOKABLE void showNetworkDiagnostics();
    Q_INVOKABLE void openPhotosDirectory();
    Q_INVOKABLE void showFirewallHelp();
    Q_INVOKABLE void openHelpLink();
    Q_INVOKABLE void openUpdate();
    Q_INVOKABLE void resetAccount();
    Q_INVOKABLE void resetVelloway();

    // The flows, for callers that wait for them (tests).
    QCoro::Task<void> customizePlacementFlow();
    QCoro::Task<void> resetAccountFlow();
    QCoro::Task<void> resetVellowayFlow();

    // Where the help link leads: the remote "setupGuideUrl" when it is a web address, else
    // the built-in help-centre article.
    QString helpLinkUrl() const;

signals:
    void autoDeleteChanged();
    void qrChanged();
    void debugModeChanged();
    void guideChanged();
    void footerChanged();
    void clockTextChanged();

private:
    void attach() override;
    void _tick();
    bool _quickStartSeen() const;
    PhotoController *_photos() const;
    PrintController *_print() const;
    QuillonApiController *_api() const;
    void _notify(const QString &text, int durationMs);

    settings_page::VersionTapCounter _taps;
    bool _showQuickStart = false;
    QString _clockText;
    QTimer _clock;
    std::vector<QMetaObject::Connection> _connections;
};
