#pragma once

// The "Print Size Overrides" dialog's backend for one event: the event's photo sizes with
// their overrides, and the writes (each goes straight to the photo controller, then the
// list is read again). Also the rules of its two sub-dialogs: the value the target picker
// gives, and the pair the custom entry gives.
//
//   SizeOverrideBackend { id: backend; scope: dialog.scope; eventcode: dialog.eventcode }

#include "providers.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QtQml/qqmlregistration.h>

class PhotoController;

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
    // [{"label", "dimensions", "description"}] of the target picker.
    Q_PROPERTY(QVariantList presets READ presets CONSTANT)
public:
    explicit SizeOverrideBackend(QObject *parent = nullptr) : QObject(parent) {}

    AppScope *scope() const { return _scope; }
    void setScope(AppScope *scope);
    QString eventcode() const { return _eventcode; }
    void setEventcode(const QString &eventcode);
    bool loading() const { return _loading; }
    QVariantList rows() const { return _rows; }
    bool hasOverrides() const { return _hasOverrides; }
    QVariantList presets() const;

    void classBegin() override {}
    void componentComplete() override;

    Q_INVOKABLE void load();
    Q_INVOKABLE void setOverride(const QString &photoSize, const QString &target);
    Q_INVOKABLE void removeOverride(const QString &photoSize);
    Q_INVOKABLE void clearAll();

    // The target picker's value: the custom width "x" height, or the preset's dimensions,
    // with ":r" when rotated; "" when there is none yet (Apply stays disabled).
    Q_INVOKABLE static QString buildSpoofResult(int presetIndex, bool custom, const QString &width,
                                                const QString &height, bool rotate);
    // The custom entry's pair [photo size, target size], or [] while a field is empty.
    Q_INVOKABLE static QStringList customOverride(const QString &photoWidth, const QString &photoHeight,
                                                  const QString &targetWidth, const QString &targetHeight);
    // "Spoofed to: <size>" with " (rotated)" for a ":r" value; "No override" for none.
    static QString subtitle(const QString &value);

signals:
    void inputsChanged();
    void loaded();

private:
    PhotoController *_photoController() const;

    QPointer<AppScope> _scope;
    QString _eventcode;
    bool _complete = false;
    bool _loading = true;
    QVariantList _rows;
    bool _hasOverrides = false;
};
