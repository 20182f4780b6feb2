#include "ui/events/size_override_backend.h"

#include "controllers/photo_controller.h"
#include "models/size_override.h"
#include "platform/log.h"

#include <QPointer>

namespace {
struct SizePreset {
    const char *label;
    const char *dimensions;
    const char *description;
};
constexpr SizePreset kPresets[] = {
    {"4x6 @ 300dpi", "1800x1200", "Standard 4x6 landscape"}, {"4x6 Portrait", "1200x1800", "Standard 4x6 portrait"},
    {"6x8 @ 300dpi", "2400x1800", "6x8 landscape"},          {"6x8 Portrait", "1800x2400", "6x8 portrait"},
    {"5x7 @ 300dpi", "2100x1500", "5x7 landscape"},          {"5x7 Portrait", "1500x2100", "5x7 portrait"},
    {"6x4 @ 300dpi", "1800x1200", "Same as 4x6 landscape"},  {"8x6 @ 300dpi", "2400x1800", "Same as 6x8 landscape"},
};
const QString kRotated = QStringLiteral(":r");

// A typed width and height as stored: a valid size in the one form sizes are stored in (no
// leading zeros, as photos are matched); anything else as typed without its leading zeros,
// for the photo controller to refuse and log.
QString typedSize(const QString &width, const QString &height, bool turn) {
    const QString w = width.trimmed(), h = height.trimmed();
    const QString suffix = turn ? kRotated : QString();
    if (const std::optional<SizeOverride> size = SizeOverride::parse(QString(w + u'x' + h + suffix)))
        return size->text();
    return SizeOverrideBackend::wholeNumberText(w) + u'x' + SizeOverrideBackend::wholeNumberText(h) + suffix;
}
} // namespace

// ---- The sub-dialogs ----

namespace size_override_dialogs {

QCoro::Task<std::optional<QString>> showSpoofSizePicker(DialogService &dialogs, const QString &photoSize) {
    const QVariantMap arguments{{QStringLiteral("photoSize"), photoSize}};
    const QVariant answer = co_await dialogs.open(spoofSizePicker, arguments);
    if (answer.typeId() != QMetaType::QString || answer.toString().isEmpty())
        co_return std::nullopt;
    co_return answer.toString();
}

QCoro::Task<std::optional<std::pair<QString, QString>>> showCustomOverrideDialog(DialogService &dialogs) {
    const QVariantMap none;
    const QVariant answer = co_await dialogs.open(customOverride, none);
    const bool list = answer.typeId() == QMetaType::QVariantList || answer.typeId() == QMetaType::QStringList;
    const QStringList pair = list ? answer.toStringList() : QStringList();
    if (pair.size() != 2 || pair[0].isEmpty() || pair[1].isEmpty())
        co_return std::nullopt;
    co_return std::make_pair(pair[0], pair[1]);
}

} // namespace size_override_dialogs

// ---- SpoofSizePicker ----

void SpoofSizePicker::setPhotoSize(const QString &photoSize) {
    if (_photoSize == photoSize)
        return;
    _photoSize = photoSize;
    emit changed();
}

QVariantList SpoofSizePicker::presets() {
    QVariantList list;
    for (const SizePreset &preset : kPresets)
        list << QVariantMap{{QStringLiteral("label"), QString::fromUtf8(preset.label)},
                            {QStringLiteral("dimensions"), QString::fromUtf8(preset.dimensions)},
                            {QStringLiteral("description"), QString::fromUtf8(preset.description)}};
    return list;
}

void SpoofSizePicker::setWidth(const QString &width) {
    if (_width == width)
        return;
    _width = width;
    emit changed();
}

void SpoofSizePicker::setHeight(const QString &height) {
    if (_height == height)
        return;
    _height = height;
    emit changed();
}

void SpoofSizePicker::setRotate(bool rotate) {
    if (_rotate == rotate)
        return;
    _rotate = rotate;
    emit changed();
}

QString SpoofSizePicker::value() const {
    return SizeOverrideBackend::buildSpoofResult(_preset, _custom, _width, _height, _rotate);
}

void SpoofSizePicker::openFor(const QString &photoSize) {
    _photoSize = photoSize;
    _preset = -1;
    _custom = false;
    _width.clear();
    _height.clear();
    _rotate = false;
    emit changed();
}

void SpoofSizePicker::selectPreset(int index) {
    if (index < 0 || index >= int(std::size(kPresets)))
        return;
    _preset = index;
    _custom = false;
    emit changed();
}

void SpoofSizePicker::setCustom(bool on) {
    _custom = on;
    if (on)
        _preset = -1;
    emit changed();
}

// ---- SizeOverrideBackend ----

void SizeOverrideBackend::setActive(bool active) {
    if (_active == active)
        return;
    _active = active;
    emit activeChanged();
}

void SizeOverrideBackend::setScope(AppScope *scope) {
    if (_scope == scope)
        return;
    _scope = scope;
    emit inputsChanged();
    if (_complete)
        load();
}

void SizeOverrideBackend::setEventcode(const QString &eventcode) {
    if (_eventcode == eventcode)
        return;
    _eventcode = eventcode;
    emit inputsChanged();
    if (_complete)
        load();
}

void SizeOverrideBackend::componentComplete() {
    _complete = true;
    load();
}

PhotoController *SizeOverrideBackend::_photoController() const {
    return _scope ? qobject_cast<PhotoController *>(_scope->photoController()) : nullptr;
}

void SizeOverrideBackend::load() {
    PhotoController *photos = _photoController();
    if (!photos || _eventcode.isEmpty())
        return;
    try {
        const QMap<QString, QString> overrides = photos->getSizeOverrides(_eventcode);
        const QStringList sizes = photos->getUniquePhotoSizes(_eventcode);
        _rows.clear();
        for (const QString &size : sizes) {
            const bool has = overrides.contains(size);
            _rows << QVariantMap{{QStringLiteral("size"), size},
                                 {QStringLiteral("subtitle"), has ? subtitle(overrides.value(size)) : subtitle({})},
                                 {QStringLiteral("hasOverride"), has}};
        }
        _hasOverrides = !overrides.isEmpty();
    } catch (const std::exception &error) {
        // The dialog keeps what it showed.
        devLogError(QStringLiteral("size_override_dialog@load"), QStringLiteral("Could not read the overrides"), error);
    }
    _loading = false;
    emit loaded();
}

void SizeOverrideBackend::setOverride(const QString &photoSize, const QString &target) {
    PhotoController *photos = _photoController();
    if (!photos || !_active)
        return;
    try {
        photos->setSizeOverride(_eventcode, photoSize, target);
    } catch (const std::exception &error) {
        // Logged by the controller too; the list stays as it was.
        devLogError(QStringLiteral("size_override_dialog@setOverride"), QStringLiteral("Could not store the change"), error);
        return;
    }
    if (_active)
        load();
}

void SizeOverrideBackend::removeOverride(const QString &photoSize) {
    PhotoController *photos = _photoController();
    if (!photos || !_active)
        return;
    try {
        photos->removeSizeOverride(_eventcode, photoSize);
    } catch (const std::exception &error) {
        // Logged by the controller too; the list stays as it was.
        devLogError(QStringLiteral("size_override_dialog@removeOverride"), QStringLiteral("Could not store the change"), error);
        return;
    }
    if (_active)
        load();
}

void SizeOverrideBackend::clearAll() {
    PhotoController *photos = _photoController();
    if (!photos || !_active)
        return;
    try {
        photos->clearSizeOverrides(_eventcode);
    } catch (const std::exception &error) {
        // Logged by the controller too; the list stays as it was.
        devLogError(QStringLiteral("size_override_dialog@clearAll"), QStringLiteral("Could not store the change"), error);
        return;
    }
    if (_active)
        load();
}

QCoro::Task<void> SizeOverrideBackend::pickOverrideFlow(const QString &photoSizeArg) {
    // Kept before the first wait (HACKING.md).
    const QString photoSize = photoSizeArg;
    QPointer<SizeOverrideBackend> self(this);
    QPointer<AppScope> scope = _scope;
    if (!scope || !_active)
        co_return;
    const std::optional<QString> target = co_await size_override_dialogs::showSpoofSizePicker(*scope->dialogs(), photoSize);
    // Closed meanwhile: the answer is dropped.
    if (!self || !target || !_active)
        co_return;
    setOverride(photoSize, *target);
}

QCoro::Task<void> SizeOverrideBackend::customOverrideFlow() {
    QPointer<SizeOverrideBackend> self(this);
    QPointer<AppScope> scope = _scope;
    if (!scope || !_active)
        co_return;
    const std::optional<std::pair<QString, QString>> pair =
        co_await size_override_dialogs::showCustomOverrideDialog(*scope->dialogs());
    if (!self || !pair || !_active)
        co_return;
    setOverride(pair->first, pair->second);
}

QString SizeOverrideBackend::wholeNumberText(const QString &digits) {
    qsizetype zeros = 0;
    while (zeros + 1 < digits.size() && digits[zeros] == QLatin1Char('0'))
        ++zeros;
    return digits.mid(zeros);
}

QString SizeOverrideBackend::buildSpoofResult(int presetIndex, bool custom, const QString &width,
                                              const QString &height, bool rotate) {
    if (custom) {
        if (width.trimmed().isEmpty() || height.trimmed().isEmpty())
            return {};
        return typedSize(width, height, rotate);
    }
    if (presetIndex < 0 || presetIndex >= int(std::size(kPresets)))
        return {};
    return QString::fromUtf8(kPresets[presetIndex].dimensions) + (rotate ? kRotated : QString());
}

QStringList SizeOverrideBackend::customOverride(const QString &photoWidth, const QString &photoHeight,
                                                const QString &targetWidth, const QString &targetHeight) {
    const QString pw = photoWidth.trimmed(), ph = photoHeight.trimmed();
    const QString tw = targetWidth.trimmed(), th = targetHeight.trimmed();
    if (pw.isEmpty() || ph.isEmpty() || tw.isEmpty() || th.isEmpty())
        return {};
    return {typedSize(pw, ph, false), typedSize(tw, th, false)};
}

QString SizeOverrideBackend::subtitle(const QString &value) {
    if (value.isEmpty())
        return QStringLiteral("No override");
    if (value.endsWith(kRotated))
        return QStringLiteral("Spoofed to: ") + value.chopped(2) + QStringLiteral(" (rotated)");
    return QStringLiteral("Spoofed to: ") + value;
}
