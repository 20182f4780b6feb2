#pragma once

// Our settings dialog over a CUPS queue's options: paper size, orientation, copies and
// the queue's own choices (paper source, type, quality, colour, output tray). It starts
// from given settings and gives back new settings when the operator presses OK.

#include "cups_printers.h"
#include "device_mode.h"

#include <QDialog>

class QComboBox;
class QSpinBox;

namespace host {

class OptionsDialog : public QDialog {
    Q_OBJECT
public:
    OptionsDialog(const QueueInfo &queue, const DeviceMode &start, QWidget *parent = nullptr);

    // The settings as the controls show them now.
    DeviceMode deviceMode() const;

private:
    QueueInfo _queue;
    DeviceMode _start;
    QComboBox *_paper = nullptr;
    QComboBox *_orientation = nullptr;
    QSpinBox *_copies = nullptr;
    QList<QPair<QByteArray, QComboBox *>> _choices;
};

} // namespace host
