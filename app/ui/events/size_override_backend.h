#pragma once

// The "Print Size Overrides" dialog's backend for one event: the event's photo sizes with
// their overrides, and the writes (each goes straight to the photo controller, then the
// list is read again). Its two sub-dialogs, the target picker and the custom entry, open
// through the dialog service; their rules are here too: the value the picker gives, and
// the pair the custom entry gives.
//
//   SizeOverrideBackend { id: backend; scope: dialog.scope; eventcode: dialog.eventcode }
//   backend.pickOverride("1800x1200")   // "Add override" / "Edit override"

#include "providers.h"

#include "ui/dialog_service.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

class PhotoController;

namespace size_override_dialogs {

inline const QString spoofSizePicker = QStringLiteral("spoofSizePicker");
inline const QString customOverride = QStringLiteral("customOverride");

// "Spoof <size> to:": the value "Apply" gives ("1200x1800", "1200x1800:r"), or none
// ("Cancel", a tap outside).
QCoro::Task<std::optional<QString>> showSpoofSizePicker(DialogService &dialogs, const QString &photoSize);
// "Add Custom Override": the pair [photo size, target size] "Add" gives, or none.
QCoro::Task<std::optional<std::pair<QString, QString>>> showCustomOverrideDialog(DialogService &dialogs);

} // namespace size_override_dialogs

// The target picker's state for one opening: a preset or custom dimensions, and the 90°
// turn. It starts empty (it does not show the current value).
//
//   SpoofSizePicker { id: choice; photoSize: dialog.dialogArguments.photoSize }
class SpoofSizePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString photoSize READ photoSize WRITE setPhotoSize NOTIFY changed)
    // [{"label", "dimensions", "description"}], in the picker's order.
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
    // The selected preset's index, or -1.
    Q_PROPERTY(int preset READ preset NOTIFY changed)
    Q_PROPERTY(bool custom READ custom NOTIFY changed)
    Q_PROPERTY(QString width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(QString height READ height WRITE setHeight NOTIFY changed)
    Q_PROPERTY(bool rotate READ rotate WRITE setRotate NOTIFY changed)
    // The rotate box is enabled while a preset is selected or custom is on.
    Q_PROPERTY(bool rotateEnabled READ rotateEnabled NOTIFY changed)
    // What "Apply" stores; "" keeps it disabled.
    Q_PROPERTY(QString value READ value NOTIFY changed)
public:
    using QObject::QObject;

    QString photoSize() const { return _photoSize; }
    void setPhotoSize(const QString &photoSize);
    static QVariantList presets();
    int preset() const { return _preset; }
    bool custom() const { return _custom; }
    QString width() const { return _width; }
    void setWidth(const QString &width);
    QString height() const { return _height; }
    void setHeight(const QString &height);
    bool rotate() const { return _rotate; }
    void setRotate(bool rotate);
    bool rotateEnabled() const { return _preset >= 0 || _custom; }
    QString value() const;

    // A new opening for this photo size: no preset, custom off, empty fields, no turn.
    Q_INVOKABLE void openFor(const QString &photoSize);
    // A preset row or its radio button: that preset, custom off.
    Q_INVOKABLE void selectPreset(int index);
    // The "Custom dimensions" row: custom on, no preset.
    Q_INVOKABLE void chooseCustom() { setCustom(true); }
    // The custom radio button: its new value; on clears the preset.
    Q_INVOKABLE void setCustom(bool on);

signals:
    void changed();

private:
    QString _photoSize;
    int _preset = -1;
    bool _custom = false;
    QString _width;
    QString _height;
    bool _rotate = false;
};

class SizeOverrideBackend : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(AppScope *scope READ scope WRITE setScope NOTIFY inputsChanged)
    Q_PROPERTY(QString eventcode READ eventcode WRITE setEventcode NOTIFY inputsChanged)
    // True until the first load has ended.
    Q_PROPERTY(bool loading READ loading NOTIFY loaded)
    // [{"size": "1800x1200", "subtitle": "Spoofed to: 1200x1800 (rotated)" or "No override",
    //   "hasOverride": bool}] for each of the event's photo sizes.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY loaded)
    Q_PROPERTY(bool hasOverrides READ hasOverrides NOTIFY loaded)
    // While the dialog is open; once it is closed, what its sub-dialogs answer later and
    // the reload after a write are dropped.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    explicit SizeOverrideBackend(QObject *parent = nullptr) : QObject(parent) {}

    AppScope *scope() const { return _scope; }
    void setScope(AppScope *scope);
    QString eventcode() const { return _eventcode; }
    void setEventcode(const QString &eventcode);
    bool loading() const { return _loading; }
    QVariantList rows() const { return _rows; }
    bool hasOverrides() const { return _hasOverrides; }
    bool active() const { return _active; }
    void setActive(bool active);

    void classBegin() override {}
    void componentComplete() override;

    Q_INVOKABLE void load();
    Q_INVOKABLE void setOverride(const QString &photoSize, const QString &target);
    Q_INVOKABLE void removeOverride(const QString &photoSize);
    Q_INVOKABLE void clearAll();
    // "Add override" and "Edit override" of a row: the target picker for its size, then
    // what it gives is stored.
    Q_INVOKABLE void pickOverride(const QString &photoSize) { pickOverrideFlow(photoSize); }
    // "Add custom size override": the custom entry, then the pair it gives is stored.
    Q_INVOKABLE void addCustomOverride() { customOverrideFlow(); }

    // The flows, for callers that wait for them (tests).
    QCoro::Task<void> pickOverrideFlow(const QString &photoSize);
    QCoro::Task<void> customOverrideFlow();

    // The target picker's value: the custom width "x" height, or the preset's dimensions,
    // with ":r" when rotated; "" when there is none yet (Apply stays disabled). Typed
    // numbers lose their leading zeros, as photo sizes carry none.
    static QString buildSpoofResult(int presetIndex, bool custom, const QString &width, const QString &height,
                                    bool rotate);
    // The custom entry's pair [photo size, target size], or [] while a field is empty.
    // Typed numbers lose their leading zeros ("01800" is "1800", "000" is "0").
    static QStringList customOverride(const QString &photoWidth, const QString &photoHeight,
                                      const QString &targetWidth, const QString &targetHeight);
    // "Spoofed to: <size>" with " (rotated)" for a ":r" value; "No override" for none.
    static QString subtitle(const QString &value);
    // Typed digits as a stored number: without leading zeros, at least one digit.
    static QString wholeNumberText(const QString &digits);

signals:
    void inputsChanged();
    void loaded();
    void activeChanged();

private:
    PhotoController *_photoController() const;

    QPointer<AppScope> _scope;
    QString _eventcode;
    bool _complete = false;
    bool _loading = true;
    QVariantList _rows;
    bool _hasOverrides = false;
    bool _active = true;
};

// The custom entry's check for QML, as the singleton `SizeOverrideRules`: "Add" closes the
// entry only with a pair.
class SizeOverrideRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit SizeOverrideRules(QObject *parent = nullptr) : QObject(parent) {}
    Q_INVOKABLE static QStringList customOverride(const QString &photoWidth, const QString &photoHeight,
                                                  const QString &targetWidth, const QString &targetHeight) {
        return SizeOverrideBackend::customOverride(photoWidth, photoHeight, targetWidth, targetHeight);
    }
};
