#pragma once

// The backend of "Auto-Print Types" for one event, living as long as the dialog: the
// image types that auto-print and the extra copies of each new photo, edited on a copy of
// the stored configuration and written by "Save" (which closes the dialog). A failed save
// keeps the dialog and the operator's choices.
//
//   CloudAutoprintBackend { scope: dialog.scope; eventcode: dialog.dialogArguments.eventcode
//                           onCloseRequested: dialog.finish(null) }

#include "ui/scope_backend.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QtQml/qqmlregistration.h>

class CloudAutoprintBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString eventcode READ eventcode WRITE setEventcode NOTIFY eventcodeChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The types ticked now, in the order shown.
    Q_PROPERTY(QStringList enabledTypes READ enabledTypes NOTIFY changed)
    Q_PROPERTY(int additionalCopies READ additionalCopies NOTIFY changed)
    // "Only print photos with copy metadata" or "Print every photo (+3 to metadata copies)".
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(bool noTypes READ noTypes NOTIFY changed)
    Q_PROPERTY(bool canDecrease READ canDecrease NOTIFY changed)
    Q_PROPERTY(bool canIncrease READ canIncrease NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    // [{"type", "label"}]: Photos, AI Photos, Layouts.
    Q_PROPERTY(QVariantList types READ types CONSTANT)
public:
    static constexpr int maxAdditionalCopies = 10;

    explicit CloudAutoprintBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}

    QString eventcode() const { return _eventcode; }
    void setEventcode(const QString &eventcode);
    bool loading() const { return _loading; }
    bool saving() const { return _saving; }
    QString errorText() const { return _errorText; }
    QStringList enabledTypes() const;
    int additionalCopies() const { return _additionalCopies; }
    QString explanation() const;
    bool noTypes() const { return _enabledTypes.isEmpty(); }
    bool canDecrease() const { return !_saving && _additionalCopies > 0; }
    bool canIncrease() const { return !_saving && _additionalCopies < maxAdditionalCopies; }
    bool canSave() const { return !_loading && !_saving && _errorText.isEmpty(); }
    QVariantList types() const;

    Q_INVOKABLE void setTypeEnabled(const QString &type, bool enabled);
    Q_INVOKABLE void increase();
    Q_INVOKABLE void decrease();
    // "Retry" after a failed load.
    Q_INVOKABLE void load();
    Q_INVOKABLE void save();

signals:
    void eventcodeChanged();
    void changed();
    void closeRequested();

private:
    void attach() override { load(); }

    QString _eventcode;
    bool _loading = true;
    bool _saving = false;
    QString _errorText;
    QSet<QString> _enabledTypes;
    int _additionalCopies = 0;
};
