#pragma once

// What the kiosk's views hold for QML, each over a rule of kiosk_rules.h: the slideshow's
// index and advance timer, the gallery's page with its tiles, the copies counter, the exit
// keypad and the drifting particles.

#include "ui/kiosk/kiosk_photo_model.h"
#include "ui/kiosk/kiosk_rules.h"
#include "ui/scope_backend.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

#include <QtQml/qqmlregistration.h>

// The slideshow's current photo: advances every interval (at least 1 s), keeps its index
// while the list still reaches it, and names the photo after it so it can decode early.
class KioskSlideshowState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KioskPhotoListModel *photos READ photos WRITE setPhotos NOTIFY photosChanged)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(int intervalMs READ intervalMs NOTIFY intervalChanged)
    Q_PROPERTY(int index READ index NOTIFY currentChanged)
    Q_PROPERTY(int count READ count NOTIFY currentChanged)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY currentChanged)
    // Index, ":" and path: a new key cross-fades.
    Q_PROPERTY(QString currentKey READ currentKey NOTIFY currentChanged)
    Q_PROPERTY(QString nextPath READ nextPath NOTIFY currentChanged)
public:
    explicit KioskSlideshowState(QObject *parent = nullptr);

    KioskPhotoListModel *photos() const { return _photos; }
    void setPhotos(KioskPhotoListModel *photos);
    int interval() const { return _interval; }
    void setInterval(int seconds);
    int intervalMs() const;
    int index() const { return _index; }
    int count() const { return _photos ? _photos->rowCount() : 0; }
    QString currentPath() const { return _photos ? _photos->pathAt(_index) : QString(); }
    QString currentKey() const;
    QString nextPath() const;

    // One tick of the advance timer.
    Q_INVOKABLE void advance();

signals:
    void photosChanged();
    void intervalChanged();
    void currentChanged();

private:
    void _listChanged();
    void _restartTimer();

    QPointer<KioskPhotoListModel> _photos;
    int _interval = 5;
    int _index = 0;
    QString _shownKey;
    QTimer _timer;
    std::vector<QMetaObject::Connection> _connections;
};

// The gallery's page of 20 and its footer.
class KioskGalleryPager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(KioskPhotoListModel *photos READ photos WRITE setPhotos NOTIFY photosChanged)
    Q_PROPERTY(QObject *tiles READ tiles CONSTANT)
    Q_PROPERTY(int page READ page NOTIFY pageChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY pageChanged)
    // "1 / 3" and "(45 photos)".
    Q_PROPERTY(QString positionText READ positionText NOTIFY pageChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY pageChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY pageChanged)
    Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY pageChanged)
public:
    explicit KioskGalleryPager(QObject *parent = nullptr) : QObject(parent) {}

    KioskPhotoListModel *photos() const { return _photos; }
    void setPhotos(KioskPhotoListModel *photos);
    QObject *tiles() { return &_tiles; }
    KioskPhotoListModel &tileList() { return _tiles; }
    int page() const { return _page; }
    int pageCount() const { return kiosk::pager::pageCount(_total()); }
    QString positionText() const;
    QString countText() const;
    bool canGoBack() const { return _page > 0; }
    bool canGoForward() const { return _page < pageCount() - 1; }

    Q_INVOKABLE void firstPage() { _goTo(0); }
    Q_INVOKABLE void previousPage() { _goTo(_page - 1); }
    Q_INVOKABLE void nextPage() { _goTo(_page + 1); }
    Q_INVOKABLE void lastPage() { _goTo(pageCount() - 1); }

signals:
    void photosChanged();
    void pageChanged();

private:
    int _total() const { return _photos ? _photos->rowCount() : 0; }
    void _goTo(int page);
    void _fill();

    QPointer<KioskPhotoListModel> _photos;
    KioskPhotoListModel _tiles;
    int _page = 0;
    std::vector<QMetaObject::Connection> _connections;
};

// The copies prompt's count, and whether the prompt takes presses yet: for its first
// moments (KioskTiming::copiesSettle, from when it is made) it takes none, inside or
// outside, so the quick second tap of the PRINT that opened it cannot cancel it.
class KioskCopiesCounter : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(bool canIncrease READ canIncrease NOTIFY countChanged)
    Q_PROPERTY(bool canDecrease READ canDecrease NOTIFY countChanged)
    Q_PROPERTY(bool takesPresses READ takesPresses NOTIFY takesPressesChanged)
public:
    explicit KioskCopiesCounter(QObject *parent = nullptr);
    int count() const { return _counter.count(); }
    bool canIncrease() const { return _counter.canIncrease(); }
    bool canDecrease() const { return _counter.canDecrease(); }
    bool takesPresses() const { return !_settling.isActive(); }
    Q_INVOKABLE void increase() { _counter.increase(); emit countChanged(); }
    Q_INVOKABLE void decrease() { _counter.decrease(); emit countChanged(); }

signals:
    void countChanged();
    void takesPressesChanged();

private:
    kiosk::CopiesCounter _counter;
    QTimer _settling;
};

// Wrong exit PINs in a row, kept by the kiosk across keypads: the fifth locks the keypad
// for 30 s. The right PIN, or the end of the lock, starts the count again.
class KioskPinGuard : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The kiosk keeps its keypad's guard")
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    // "Too many tries. Try again in <n> s" while locked, else empty.
    Q_PROPERTY(QString lockText READ lockText NOTIFY changed)
public:
    static constexpr int maxWrong = 5;
    static constexpr int lockSeconds = 30;

    explicit KioskPinGuard(QObject *parent = nullptr);

    bool locked() const { return _until.has_value(); }
    int wrongInARow() const { return _wrong; }
    // Whole seconds of the lock left on the app's clock (rounded up); 0 when not locked.
    int secondsLeft() const;
    QString lockText() const;

    // A full entry: refused unchecked while locked, else checked with `isPin`.
    bool check(const QString &entry, const std::function<bool(const QString &)> &isPin);

signals:
    void changed();

private:
    // Each second of a lock: the count down moves on, and the lock ends once its time is up.
    void _tock();

    int _wrong = 0;
    std::optional<qint64> _until; // the lock's end, in the app clock's milliseconds
    QTimer _tick;
};

// The exit keypad's entry. It holds the typed digits itself and asks the print
// controller whether a full entry is the PIN; QML sees only how many were typed. With the
// kiosk's guard it takes no digits while the guard is locked.
class KioskPinPad : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int length READ length WRITE setLength NOTIFY changed)
    Q_PROPERTY(int entered READ entered NOTIFY changed)
    Q_PROPERTY(bool error READ error NOTIFY changed)
    Q_PROPERTY(KioskPinGuard *guard READ guard WRITE setGuard NOTIFY changed)
    Q_PROPERTY(bool locked READ locked NOTIFY changed)
    Q_PROPERTY(QString lockText READ lockText NOTIFY changed)
public:
    explicit KioskPinPad(QObject *parent = nullptr) : ScopeBackend(parent) {}

    int length() const { return _length; }
    void setLength(int length);
    int entered() const { return _entry ? _entry->entered() : 0; }
    bool error() const { return _entry && _entry->error() && !locked(); }
    KioskPinGuard *guard() const { return _guard; }
    void setGuard(KioskPinGuard *guard);
    bool locked() const { return _guard && _guard->locked(); }
    QString lockText() const { return _guard ? _guard->lockText() : QString(); }

    Q_INVOKABLE void addDigit(const QString &digit);
    Q_INVOKABLE void deleteDigit();

signals:
    void changed();
    // The full entry is the PIN.
    void accepted();

protected:
    void attach() override {}

private:
    void _makeEntry();

    int _length = 0;
    std::optional<kiosk::PinEntry> _entry;
    QPointer<KioskPinGuard> _guard;
    QMetaObject::Connection _guardChanged;
    bool _wasLocked = false;
};

// The slideshow's drifting dots: x, y, radius and opacity per row, moved each frame.
class KioskBokehModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal fieldWidth READ fieldWidth WRITE setFieldWidth NOTIFY fieldChanged)
    Q_PROPERTY(qreal fieldHeight READ fieldHeight WRITE setFieldHeight NOTIFY fieldChanged)
public:
    enum Role { XRole = Qt::UserRole + 1, YRole, RadiusRole, OpacityRole };

    explicit KioskBokehModel(QObject *parent = nullptr);
    // Tests draw the same particles every time.
    static void setSeedForTests(std::optional<unsigned> seed);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    qreal fieldWidth() const { return _field.width(); }
    qreal fieldHeight() const { return _field.height(); }
    void setFieldWidth(qreal width) { _resize(width, _field.height()); }
    void setFieldHeight(qreal height) { _resize(_field.width(), height); }

    // One frame: `seconds` since the frame before.
    Q_INVOKABLE void advance(qreal seconds);

signals:
    void fieldChanged();

private:
    void _resize(qreal width, qreal height);

    kiosk::BokehField _field;
    bool _scattered = false;
};

// The page's checks for QML, as the singleton `KioskRules`.
class KioskRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit KioskRules(QObject *parent = nullptr) : QObject(parent) {}
    // A new exit PIN as typed: one or more digits once trimmed.
    Q_INVOKABLE static bool isPin(const QString &typed) { return kiosk::normalisedPin(typed).has_value(); }
};
