#pragma once

// The pre-print batch dialog's backend: the form (event, quantity 1 to 500, Paid or
// Unpaid, the summary of the current pass design) and the run that prints that many
// passes for the event over the shared pass road, each pass with codes never used before
// for that event, with its progress and "Cancel Remaining".
//
//   PassPreprintBackend { id: batch; scope: dialog.scope }
//   Button { text: batch.printButtonText; enabled: batch.canPrint; onClicked: batch.startPrinting() }
//
// The dialog shows the progress view while a run is in progress and after a run that
// handled at least one pass, so a run in which every pass failed still shows its counts.
// A printer or size that cannot be found, or a resolution or size list that cannot be
// read, starts nothing and uses no code.

#include "models/photo_pass_config.h"
#include "ui/photopass/pass_size_name.h"
#include "ui/scope_backend.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariantList>

#include <optional>

#include <QtQml/qqmlregistration.h>

class PassPreprintBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    // {"code", "label"}: "<name> (<code>)" per event of the events list, read once.
    Q_PROPERTY(QVariantList events READ events NOTIFY eventsChanged)
    Q_PROPERTY(QString selectedEvent READ selectedEvent NOTIFY stateChanged)
    // The chosen event's entry in `events`; -1 until the operator chooses one.
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY stateChanged)
    Q_PROPERTY(int quantity READ quantity NOTIFY stateChanged)
    Q_PROPERTY(bool paid READ paid WRITE setPaid NOTIFY stateChanged)
    Q_PROPERTY(bool printing READ printing NOTIFY stateChanged)
    Q_PROPERTY(int printed READ printed NOTIFY stateChanged)
    Q_PROPERTY(int failed READ failed NOTIFY stateChanged)
    Q_PROPERTY(int previouslyPrinted READ previouslyPrinted NOTIFY stateChanged)
    Q_PROPERTY(bool cancelled READ cancelled NOTIFY stateChanged)
    Q_PROPERTY(bool showProgress READ showProgress NOTIFY stateChanged)
    // Summary rows.
    Q_PROPERTY(QString printerText READ printerText NOTIFY designChanged)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY designChanged)
    Q_PROPERTY(int variableQrCount READ variableQrCount NOTIFY designChanged)
    Q_PROPERTY(int totalIds READ totalIds NOTIFY stateChanged)
    Q_PROPERTY(bool configured READ configured NOTIFY designChanged)
    Q_PROPERTY(bool canPrint READ canPrint NOTIFY stateChanged)
    Q_PROPERTY(QString printButtonText READ printButtonText NOTIFY stateChanged)
    // Progress view.
    Q_PROPERTY(QString title READ title NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress NOTIFY stateChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY stateChanged)
    Q_PROPERTY(QString sentLine READ sentLine NOTIFY stateChanged)
    // Why the run stopped early ("Print error: ..."), "" when it did not; such a run is
    // titled "Printing Stopped".
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
public:
    static constexpr int kMinQuantity = 1;
    static constexpr int kMaxQuantity = 500;
    static constexpr int kStartQuantity = 10;

    explicit PassPreprintBackend(QObject *parent = nullptr);
    ~PassPreprintBackend() override;

    // A typed quantity: a whole number from 1 to 500, else none (the field keeps its value).
    static std::optional<int> parseQuantity(const QString &text);

    QVariantList events() const { return _events; }
    QString selectedEvent() const { return _selectedEvent.value_or(QString()); }
    int selectedIndex() const;
    int quantity() const { return _quantity; }
    bool paid() const { return _paid; }
    void setPaid(bool paid);
    bool printing() const { return _printing; }
    int printed() const { return _printed; }
    int failed() const { return _failed; }
    int previouslyPrinted() const { return _previouslyPrinted; }
    bool cancelled() const { return _cancelled; }
    bool showProgress() const { return _printing || _handled > 0; }
    QString printerText() const;
    QString sizeText() const;
    int variableQrCount() const { return _design.variableQrCount(); }
    int totalIds() const { return _design.variableQrCount() * _quantity; }
    bool configured() const;
    bool canPrint() const { return configured() && _selectedEvent.has_value() && !_running; }
    QString printButtonText() const { return QStringLiteral("Print %1 Passes").arg(_quantity); }
    QString title() const;
    double progress() const { return _quantity < 1 ? 0.0 : double(_printed + _failed) / _quantity; }
    QString countText() const { return QStringLiteral("%1 of %2").arg(_printed).arg(_quantity); }
    QString sentLine() const;
    QString errorText() const { return _errorText; }

    Q_INVOKABLE void chooseEvent(const QString &code);
    Q_INVOKABLE void setQuantityText(const QString &text);
    Q_INVOKABLE void stepQuantity(int step);
    Q_INVOKABLE void startPrinting() { run(); }
    Q_INVOKABLE void cancelRemaining();

    // The run, awaitable by tests. A second start while one runs (a double click on the
    // print button) does nothing: the run is busy from its first step, before the printer
    // has answered.
    QCoro::Task<void> run();

signals:
    void eventsChanged();
    void stateChanged();
    void designChanged();

protected:
    void attach() override;

private:
    void _loadPreviousCount();
    void _notify(const QString &text);

    PhotoPassConfig _design;
    QVariantList _events;
    std::optional<QString> _selectedEvent;
    int _quantity = kStartQuantity;
    bool _paid = true;
    bool _running = false;  // from the start of a run to its end, settling included
    bool _printing = false; // the progress view's "in progress"
    int _printed = 0;
    int _failed = 0;
    int _handled = 0;
    int _previouslyPrinted = 0;
    bool _cancelled = false;
    QString _errorText;
    PassSizeName _sizeName;
};
