#pragma once

// The printer configuration screen's page backend, living as long as the page: one
// printer's print setup as edited (sizes switched on or off per mode, each size and mode's
// options with the printer dialog's settings and the margins, the two rotation flags)
// beside the same as last loaded or saved, and the screen's actions. Nothing is written
// until "Save All" (or Ctrl+S), which writes what changed in one transaction.
//
//   PrinterConfigBackend { id: backend; scope: page.scope; printer: page.printer }
//   ListView { model: backend.sizeList }               // two rows per size
//   Button { text: "Save All"; enabled: backend.hasUnsavedChanges; onClicked: backend.save() }
//   Connections { target: backend; function onCloseRequested() { page.StackView.view.pop() } }
//
// The printer is the one the page was opened with (its status stays that of the moment of
// opening). Every flow that waits for a dialog, the printing channel or the network stops
// quietly when the page has gone meanwhile. The actions are the underscored flows
// (_loadData, _saveChanges, ...), which tests call and await; QML calls the plain-named
// invokables that start them.

#include "models/print_size.h"
#include "models/printer.h"
#include "ui/list_model.h"
#include "ui/printers/printer_config_rules.h"
#include "ui/scope_backend.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <map>
#include <optional>
#include <vector>

#include <QtQml/qqmlregistration.h>

// One row of the size list: a size in one mode, with its marks.
struct SizeListEntry {
    int sizeIndex = 0;
    PrintMode mode = PrintMode::normal;
    QString name;
    QString code;
    bool selected = false;
    bool isDisabled = false;
    bool isModified = false;
};

// The size list's rows: every size twice, normal then strip, in the driver's order.
class SizeListModel : public VectorListModel<SizeListEntry> {
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { NameRole = Qt::UserRole + 1, CodeRole, ModeRole, ModeLabelRole, SelectedRole, DisabledRole,
                ModifiedRole };
    explicit SizeListModel(QObject *parent = nullptr) : VectorListModel(parent) {}
    QHash<int, QByteArray> roleNames() const override;

    // New rows: the same entries only change their marks (rows stay, so their animations
    // run); other entries replace the list.
    void setRows(std::vector<SizeListEntry> rows);
    const SizeListEntry *entry(int row) const;

signals:
    void countChanged();

protected:
    QVariant value(const SizeListEntry &entry, int role) const override;
};

class PrinterConfigBackend : public ScopeBackend {
    Q_OBJECT
    QML_ELEMENT
    // The printer as opened: {"name", "driverName", "isDefault", "status"}.
    Q_PROPERTY(QVariantMap printer READ printerMap WRITE setPrinter NOTIFY printerChanged)
    Q_PROPERTY(QString printerName READ printerName NOTIFY printerChanged)
    // The status badge: its text and dot ("green", "red", "blue").
    Q_PROPERTY(QString statusText READ statusText NOTIFY printerChanged)
    Q_PROPERTY(QString statusDot READ statusDot NOTIFY printerChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    // Why the last load failed ("" when it did not).
    Q_PROPERTY(QString loadError READ loadError NOTIFY stateChanged)
    Q_PROPERTY(QObject *sizeList READ sizeList CONSTANT)
    // Entries switched on, both modes counted.
    Q_PROPERTY(int enabledCount READ enabledCount NOTIFY stateChanged)
    Q_PROPERTY(bool hasSelectedSize READ hasSelectedSize NOTIFY stateChanged)
    Q_PROPERTY(QString selectedSizeName READ selectedSizeName NOTIFY stateChanged)
    // "NORMAL" or "STRIP".
    Q_PROPERTY(QString selectedModeChip READ selectedModeChip NOTIFY stateChanged)
    Q_PROPERTY(bool selectedIsDisabled READ selectedIsDisabled NOTIFY stateChanged)
    Q_PROPERTY(bool rotateLandscape READ rotateLandscape WRITE setRotateLandscape NOTIFY stateChanged)
    Q_PROPERTY(bool rotatePortrait READ rotatePortrait WRITE setRotatePortrait NOTIFY stateChanged)
    Q_PROPERTY(bool hasUnsavedChanges READ hasUnsavedChanges NOTIFY stateChanged)
    // Elements of modifiedSizeKeys.
    Q_PROPERTY(int changeCount READ changeCount NOTIFY stateChanged)
    Q_PROPERTY(QString wideChangeText READ wideChangeText NOTIFY stateChanged)
    Q_PROPERTY(QString narrowChangeText READ narrowChangeText NOTIFY stateChanged)
    // Shows the reset to the remote defaults.
    Q_PROPERTY(bool debugMode READ debugMode NOTIFY debugModeChanged)
public:
    static inline const QString kNoSizesMessage = QStringLiteral("No print sizes available for this printer.");

    explicit PrinterConfigBackend(QObject *parent = nullptr);
    ~PrinterConfigBackend() override;

    QVariantMap printerMap() const { return printer_config::printerToVariant(_printer); }
    void setPrinter(const QVariantMap &printer);
    const Printer &printer() const { return _printer; }
    QString printerName() const { return _printer.name; }
    QString statusText() const { return printer_config::printerStatusBadge(_printer.status).text; }
    QString statusDot() const { return printer_config::printerStatusBadge(_printer.status).dot; }

    bool isLoading() const { return _isLoading; }
    QString loadError() const { return _loadError.value_or(QString()); }
    QObject *sizeList() { return &_sizeList; }
    int enabledCount() const;
    bool hasSelectedSize() const { return _selectedSize.has_value(); }
    QString selectedSizeName() const { return _selectedSize ? _selectedSize->name() : QString(); }
    QString selectedModeChip() const { return printer_config::modeChip(_selectedMode); }
    bool selectedIsDisabled() const;
    bool rotateLandscape() const { return _rotateLandscape; }
    void setRotateLandscape(bool on);
    bool rotatePortrait() const { return _rotatePortrait; }
    void setRotatePortrait(bool on);
    bool hasUnsavedChanges() const;
    int changeCount() const { return int(modifiedSizeKeys().size()); }
    QString wideChangeText() const { return printer_config::wideChangeText(changeCount()); }
    QString narrowChangeText() const { return printer_config::narrowChangeText(changeCount()); }
    bool debugMode() const;

    // The edited state beside the state as last loaded or saved.
    const std::vector<PrintSize> &sizes() const { return _sizes; }
    const std::optional<PrintSize> &selectedSize() const { return _selectedSize; }
    PrintMode selectedMode() const { return _selectedMode; }
    const QStringList &disabledSizes() const { return _disabledSizes; }
    const QStringList &savedDisabledSizes() const { return _savedDisabledSizes; }
    const std::map<QString, printer_config::OptionMap> &options() const { return _options; }
    const std::map<QString, printer_config::OptionMap> &savedOptions() const { return _savedOptions; }
    // Option record keys whose map differs from the saved one, then the enable entries
    // switched since the last load or save.
    QStringList modifiedSizeKeys() const;
    // The edited options of a size and mode (empty when there are none).
    printer_config::OptionMap optionsFor(const PrintSize &size, PrintMode mode) const;

    // For QML.
    Q_INVOKABLE void retry() { _loadData(); }
    Q_INVOKABLE void save() { _saveChanges(); }
    Q_INVOKABLE void discard() { _discardChanges(); }
    // The leave guard; closeRequested follows when the page may close.
    Q_INVOKABLE void requestClose() { _requestClose(); }
    Q_INVOKABLE void exportFile() { _exportConfig(); }
    Q_INVOKABLE void importFile() { _importConfig(); }
    Q_INVOKABLE void resetToRemoteDefaults() { _resetToCdnDefaults(); }
    // Rows of sizeList.
    Q_INVOKABLE void selectEntry(int row);
    Q_INVOKABLE void toggleEntry(int row);
    // The size list's width for the panes' width, and whether the footer is one row.
    Q_INVOKABLE double listWidth(double panesWidth) const { return printer_config::sizeListWidth(panesWidth); }
    Q_INVOKABLE bool isWideFooter(double width) const { return width >= printer_config::kWideFooterWidth; }
    // The selected entry's "Configure Printer..." and "Open Visual Editor".
    Q_INVOKABLE void configurePrinter();
    Q_INVOKABLE void openVisualEditor();

    // The actions.
    QCoro::Task<void> _loadData();
    // Returns whether the transaction was written.
    bool _saveChanges();
    void _discardChanges();
    // Whether the page may close (asks when there are unsaved changes).
    QCoro::Task<bool> _onWillPop();
    QCoro::Task<void> _exportConfig();
    QCoro::Task<void> _importConfig();
    QCoro::Task<void> _resetToCdnDefaults();
    void _onSizeSelected(const PrintSize &size, PrintMode mode);
    void _onSizeToggled(const PrintSize &size, PrintMode mode, bool currentlyDisabled);
    void _onOptionsChanged(const PrintSize &size, PrintMode mode, const printer_config::OptionMap &options);
    // The size panel's two edits for a size and mode.
    QCoro::Task<void> _openWindowsConfigureDialog(const PrintSize &size, PrintMode mode);
    QCoro::Task<void> _openVisualMarginDialog(const PrintSize &size, PrintMode mode);

signals:
    void printerChanged();
    void stateChanged();
    void debugModeChanged();
    // The leave guard allowed the page to close.
    void closeRequested();

protected:
    void attach() override;

private:
    QCoro::Task<void> _requestClose();
    // Reads the stored state of the loaded sizes into both states; throws on a record of
    // the wrong shape.
    void _readStored();
    void _changed();
    QString _recordKey(const PrintSize &size, PrintMode mode) const;
    quint64 _nextMark() { return ++_marks; }

    Printer _printer;
    std::vector<PrintSize> _sizes;
    std::optional<PrintSize> _selectedSize;
    PrintMode _selectedMode = PrintMode::normal;
    QStringList _disabledSizes;
    QStringList _savedDisabledSizes;
    std::map<QString, printer_config::OptionMap> _options;
    std::map<QString, printer_config::OptionMap> _savedOptions;
    bool _isLoading = true;
    std::optional<QString> _loadError;
    bool _rotateLandscape = false;
    bool _savedRotateLandscape = false;
    bool _rotatePortrait = false;
    bool _savedRotatePortrait = false;
    quint64 _marks = 0;
    SizeListModel _sizeList;
};
