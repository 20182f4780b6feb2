#pragma once

// The quick start guide's state: four steps (driver, test print, choose the printer, connect
// a capture device) and the completed card. Nothing of it is stored; the page that shows the
// guide decides when it goes. The links it opens are "settings" keys, so a station can point
// them elsewhere.
//
//   QuickStartGuideBackend { id: backend; scope: guide.scope; completedInput: guide.completed }
//   backend.nextStep(); backend.prevStep(); backend.restartSetup(); backend.launchUrl(url)

#include "ui/scope_backend.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QtQml/qqmlregistration.h>

namespace quick_start {

inline constexpr int stepCount = 4;

// One driver download page: the button reads "<brand> (<region>)".
struct DriverLink {
    QString brand;
    QString region;
    QString settingKey;
    QString defaultUrl;
    QString label() const { return brand + QStringLiteral(" (") + region + QLatin1Char(')'); }
};
// In the order the guide shows them.
const QList<DriverLink> &driverLinks();

inline const QString trustHelpKey = QStringLiteral("quickStartTrustHelpUrl");
inline const QString defaultTrustHelpUrl = QStringLiteral("https://support.apple.com/en-us/HT210073");
inline const QString usbmuxdKey = QStringLiteral("quickStartUsbmuxdUrl");
inline const QString defaultUsbmuxdUrl = QStringLiteral("https://libimobiledevice.org/");

// The step after "Continue"/"Finish" and before "Back"; the completed flag turns on after
// the last step.
struct StepState {
    int step = 1;
    bool completed = false;
    StepState next() const { return step >= stepCount ? StepState{step, true} : StepState{step + 1, completed}; }
    StepState previous() const { return step > 1 ? StepState{step - 1, completed} : *this; }
    StepState restarted() const { return StepState{1, false}; }
    double progress() const { return double(step) / stepCount; }
    // "done", "current" or "pending" for dots 1 to 4.
    QStringList dots() const;
    bool operator==(const StepState &) const = default;
};

} // namespace quick_start

class QuickStartGuideBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int step READ step NOTIFY stateChanged)
    // The local completed flag: follows the page's `completed` when that changes.
    Q_PROPERTY(bool completed READ completed NOTIFY stateChanged)
    Q_PROPERTY(bool completedInput READ completedInput WRITE setCompletedInput NOTIFY completedInputChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString stepText READ stepText NOTIFY stateChanged)
    Q_PROPERTY(bool backEnabled READ backEnabled NOTIFY stateChanged)
    Q_PROPERTY(QString nextLabel READ nextLabel NOTIFY stateChanged)
    Q_PROPERTY(QStringList dots READ dots NOTIFY stateChanged)
    // [{"label", "url"}] in the guide's order.
    Q_PROPERTY(QVariantList driverLinks READ driverLinks NOTIFY linksChanged)
    Q_PROPERTY(QString trustHelpUrl READ trustHelpUrl NOTIFY linksChanged)
    Q_PROPERTY(QString usbmuxdUrl READ usbmuxdUrl NOTIFY linksChanged)
public:
    explicit QuickStartGuideBackend(QObject *parent = nullptr);

    int step() const { return _state.step; }
    bool completed() const { return _state.completed; }
    bool completedInput() const { return _input; }
    void setCompletedInput(bool completed);
    double progress() const { return _state.progress(); }
    QString stepText() const;
    bool backEnabled() const { return _state.step > 1; }
    QString nextLabel() const;
    QStringList dots() const { return _state.dots(); }
    QVariantList driverLinks() const;
    QString trustHelpUrl() const { return _trustHelpUrl; }
    QString usbmuxdUrl() const { return _usbmuxdUrl; }

    Q_INVOKABLE void nextStep();
    Q_INVOKABLE void prevStep();
    Q_INVOKABLE void restartSetup();
    // Opens a link; only a launcher error is reported ("Could not open link").
    Q_INVOKABLE void launchUrl(const QString &url);

signals:
    void stateChanged();
    void completedInputChanged();
    void linksChanged();

private:
    void attach() override;
    void _set(quick_start::StepState state);

    quick_start::StepState _state;
    bool _input = false;
    QStringList _driverUrls;
    QString _trustHelpUrl = quick_start::defaultTrustHelpUrl;
    QString _usbmuxdUrl = quick_start::defaultUsbmuxdUrl;
};
