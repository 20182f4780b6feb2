/*
 * Builds the guide's driver link table and step dots, and fills the backend's link addresses. The
 * constructor seeds one driver address per table entry with that entry's default, and attach()
 * replaces each one with the value stored under its key in the "settings" store's "[setup]"
 * section, but only when that value is a web address. Every step move goes through _set, which
 * emits stateChanged only when the step number or the completed flag actually differs.
 * setCompletedInput records the page's flag and copies it into the step state.
 */
#include "ui/settings/quick_start_guide.h"

#include "models/settings_reader.h"
#include "platform/database.h"
#include "platform/log.h"
#include "ui/notice_center.h"

namespace quick_start {

// Built once, on the first call, as a function-local static. Its order fixes the indexes of
// _driverUrls, which the constructor, attach() and driverLinks() all rely on.
const QList<DriverLink> &driverLinks() {
    // Each maker's own download page for its Linux (CUPS) drivers where it offers them,
    // else its driver download page.
    static const QList<DriverLink> links{
        {QStringLiteral("DNP"), QStringLiteral("USA"), QStringLiteral("quickStartDriverDnpUsaUrl"),
         QStringLiteral("https://dnpphoto.com/en-us/Support/Drivers")},
        {QStringLiteral("DNP"), QStringLiteral("Europe"), QStringLiteral("quickStartDriverDnpEuropeUrl"),
         QStringLiteral("https://www.dnpphoto.eu/en/support/drivers")},
        {QStringLiteral("Fujifilm"), QStringLiteral("USA"), QStringLiteral("quickStartDriverFujifilmUsaUrl"),
         QStringLiteral("https://www.fujifilm.com/us/en/business/photofinishing/support")},
        {QStringLiteral("HiTi"), QStringLiteral("Global"), QStringLiteral("quickStartDriverHitiGlobalUrl"),
         QStringLiteral("https://www.hiti.com/support/download")},
        {QStringLiteral("Sinfonia"), QStringLiteral("USA"), QStringLiteral("quickStartDriverSinfoniaUsaUrl"),
         QStringLiteral("https://sinfoniamedia.com/support/drivers/")},
        {QStringLiteral("Citizen"), QStringLiteral("Europe"), QStringLiteral("quickStartDriverCitizenEuropeUrl"),
         QStringLiteral("https://www.citizen-europe.com/support/drivers")},
        {QStringLiteral("Primera"), QStringLiteral("Global"), QStringLiteral("quickStartDriverPrimeraGlobalUrl"),
         QStringLiteral("https://www.primera.com/support/drivers")},
    };
    return links;
}

// Dot i is "done" below the current step, "current" at it and "pending" above it; at step 2 that
// gives done, current, pending, pending.
QStringList StepState::dots() const {
    QStringList states;
    for (int i = 1; i <= stepCount; ++i)
        states << (i < step ? QStringLiteral("done") : i == step ? QStringLiteral("current") : QStringLiteral("pending"));
    return states;
}

} // namespace quick_start

// One default address per link, in table order, so index i matches driverLinks()[i] even when
// attach() returns early for lack of a database.
QuickStartGuideBackend::QuickStartGuideBackend(QObject *parent) : ScopeBackend(parent) {
    for (const quick_start::DriverLink &link : quick_start::driverLinks())
        _driverUrls << link.defaultUrl;
}

void QuickStartGuideBackend::attach() {
    Database *db = scope()->database();
    // Without a database the constructor's defaults stay in place and linksChanged is not emitted.
    if (!db)
        return;
    SettingsReader settings(db->store(QStringLiteral("settings")), QStringLiteral("[setup]"));
    // A stored address that is not a web address counts as absent.
    const auto address = [&](const QString &key, const QString &fallback) {
        const std::optional<QString> stored = settings.text(key);
        if (!stored)
            return fallback;
        // A stored value that is not a web address is reported through wrongType and then replaced
        // by the fallback, the same as a missing one.
        if (!AppScope::isWebAddress(*stored)) {
            settings.wrongType(key);
            return fallback;
        }
        return *stored;
    };
    const QList<quick_start::DriverLink> &links = quick_start::driverLinks();
    // The indexes line up because the constructor filled _driverUrls from this same table.
    for (qsizetype i = 0; i < links.size(); ++i)
        _driverUrls[i] = address(links[i].settingKey, links[i].defaultUrl);
    _trustHelpUrl = address(quick_start::trustHelpKey, quick_start::defaultTrustHelpUrl);
    _usbmuxdUrl = address(quick_start::usbmuxdKey, quick_start::defaultUsbmuxdUrl);
    // A single signal, sent only after the driver, trust-help and usbmuxd addresses have all been
    // read.
    emit linksChanged();
}

// Only a real change is recorded. The new value becomes the completed flag and the step number is
// kept, so step 3 with completed false becomes {3, true}.
void QuickStartGuideBackend::setCompletedInput(bool completed) {
    if (completed == _input)
        return;
    _input = completed;
    emit completedInputChanged();
    _set({_state.step, completed});
}

QString QuickStartGuideBackend::stepText() const {
    return QStringLiteral("Step %1 of %2").arg(_state.step).arg(quick_start::stepCount);
}

QString QuickStartGuideBackend::nextLabel() const {
    // At step 4 the button reads "Finish"; next() then keeps step 4 and sets completed.
    return _state.step >= quick_start::stepCount ? QStringLiteral("Finish") : QStringLiteral("Continue");
}

QVariantList QuickStartGuideBackend::driverLinks() const {
    QVariantList list;
    const QList<quick_start::DriverLink> &links = quick_start::driverLinks();
    for (qsizetype i = 0; i < links.size(); ++i)
        list << QVariantMap{{QStringLiteral("label"), links[i].label()}, {QStringLiteral("url"), _driverUrls[i]}};
    return list;
}

// The defaulted operator== compares both the step and the completed flag, so pressing Back at step
// 1 (where previous() returns the same state) emits nothing.
void QuickStartGuideBackend::_set(quick_start::StepState state) {
    if (state == _state)
        return;
    _state = state;
    emit stateChanged();
}

void QuickStartGuideBackend::nextStep() { _set(_state.next()); }
void QuickStartGuideBackend::prevStep() { _set(_state.previous()); }
void QuickStartGuideBackend::restartSetup() { _set(_state.restarted()); }

// With no scope nothing happens. The snack bar appears only when openUrl returns false.
void QuickStartGuideBackend::launchUrl(const QString &url) {
    if (scope() && !scope()->openUrl(url))
        scope()->notices()->showSnackBar(QStringLiteral("Could not open link"), true);
}
