#pragma once

// The event settings screen's backends, living as long as the screen of one event (the
// shell makes a new screen for another event):
//
// EventSettingsBackend (the screen): the event's copy folder and the number of its print
// size overrides, read again on every build and after each change. "Choose" awaits the
// folder chooser: a folder is stored when it may take copies (not the home folder, not in
// a hidden folder), a cancelled chooser clears the copy folder.
//
// PhotoPassOverridesBackend (the photo pass card): loads the event's pass overrides once,
// keeps the switch and the name as edited, and stores them only on Save (a blank name
// keeps the stored one).
//
//   EventSettingsBackend { id: backend; scope: screen.scope; event: screen.event }
//   PhotoPassOverridesBackend { scope: screen.scope; eventcode: backend.eventcode }

#include "ui/scope_backend.h"

#include <QString>
#include <QVariantMap>

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>

#include <QtQml/qqmlregistration.h>

class PhotoController;

class EventSettingsBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap event READ event WRITE setEvent NOTIFY eventChanged)
    Q_PROPERTY(QString eventcode READ eventcode NOTIFY eventChanged)
    // The copy folder; "" while none is stored (or not read yet).
    Q_PROPERTY(QString mirrorPath READ mirrorPath NOTIFY valuesChanged)
    // "None configured" (also until read) or "<n> override(s)".
    Q_PROPERTY(QString sizeOverridesText READ sizeOverridesText NOTIFY valuesChanged)
    Q_PROPERTY(bool hasSizeOverrides READ hasSizeOverrides NOTIFY valuesChanged)
public:
    static inline const QString refusedFolderText = QStringLiteral(
        "This folder can't be a copy folder: choose one inside your home folder or under /media, /mnt, /run/media or "
        "/srv, outside hidden folders and the station's data folder.");

    explicit EventSettingsBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}

    QVariantMap event() const { return _event; }
    void setEvent(const QVariantMap &event);
    QString eventcode() const { return _event.value(QStringLiteral("eventcode")).toString(); }
    QString mirrorPath() const { return _mirrorPath; }
    QString sizeOverridesText() const;
    bool hasSizeOverrides() const { return _sizeOverrides > 0; }

    Q_INVOKABLE void chooseFolder();
    Q_INVOKABLE void configureSizeOverrides();
    // Reads the copy folder and the overrides again (the screen's rebuild).
    Q_INVOKABLE void reload();

    // The flows, for callers that wait for them (tests).
    QCoro::Task<void> chooseFolderFlow();
    QCoro::Task<void> configureSizeOverridesFlow();

signals:
    void eventChanged();
    void valuesChanged();

private:
    void attach() override;
    PhotoController *_photos() const;

    QVariantMap _event;
    QString _mirrorPath;
    int _sizeOverrides = 0;
};

class PhotoPassOverridesBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString eventcode READ eventcode WRITE setEventcode NOTIFY eventcodeChanged)
    // False until the stored overrides have been read (the card shows a spinner).
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
    Q_PROPERTY(bool paid READ paid WRITE setPaid NOTIFY paidChanged)
    Q_PROPERTY(QString displayName READ displayName WRITE setDisplayName NOTIFY displayNameChanged)
public:
    explicit PhotoPassOverridesBackend(QObject *parent = nullptr) : ScopeBackend(parent) {}

    QString eventcode() const { return _eventcode; }
    void setEventcode(const QString &eventcode);
    bool loaded() const { return _loaded; }
    bool paid() const { return _paid; }
    void setPaid(bool paid);
    QString displayName() const { return _displayName; }
    void setDisplayName(const QString &name);

    // Stores the switch and the name (trimmed; blank keeps the stored name); the field then
    // shows the name stored.
    Q_INVOKABLE void save();

    // A record's "displayName", or "" without one.
    static QString storedDisplayName(const nlohmann::ordered_json &record);

signals:
    void eventcodeChanged();
    void loadedChanged();
    void paidChanged();
    void displayNameChanged();

private:
    void attach() override;
    void _load();

    QString _eventcode;
    bool _loaded = false;
    bool _loadStarted = false;
    bool _paid = false;
    QString _displayName;
};
