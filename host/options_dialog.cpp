#include "options_dialog.h"

#include "platform/print_limits.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

namespace host {

OptionsDialog::OptionsDialog(const QueueInfo &queue, const DeviceMode &start, QWidget *parent)
    : QDialog(parent), _queue(queue), _start(start) {
    setWindowTitle(tr("%1 settings").arg(queue.name));
    setObjectName(QStringLiteral("printerOptionsDialog"));
    setModal(true);
    auto *form = new QFormLayout;

    _paper = new QComboBox(this);
    _paper->setObjectName(QStringLiteral("media"));
    const PaperEntry *current = (start.fields & DeviceMode::kPaperSizeField) ? queue.paperByCode(start.paperSize) : nullptr;
    if (!current)
        current = queue.paperByMedia(start.option("media"));
    if (!current)
        current = queue.paperByMedia(queue.defaultMedia);
    for (const PaperEntry &paper : queue.papers) {
        _paper->addItem(paper.name, paper.media);
        if (current && paper.media == current->media)
            _paper->setCurrentIndex(_paper->count() - 1);
    }
    form->addRow(tr("Paper size"), _paper);

    _orientation = new QComboBox(this);
    _orientation->setObjectName(QStringLiteral("orientation"));
    _orientation->addItem(tr("Portrait"), 1);
    _orientation->addItem(tr("Landscape"), 2);
    const int orientation = (start.fields & DeviceMode::kOrientationField) ? start.orientation : queue.defaultOrientation;
    _orientation->setCurrentIndex(orientation == 2 ? 1 : 0);
    form->addRow(tr("Orientation"), _orientation);

    _copies = new QSpinBox(this);
    _copies->setObjectName(QStringLiteral("copies"));
    _copies->setRange(1, kMaxPrintCopies);
    _copies->setValue((start.fields & DeviceMode::kCopiesField) ? std::clamp<int>(start.copies, 1, kMaxPrintCopies) : 1);
    form->addRow(tr("Copies"), _copies);

    for (const ChoiceOption &choice : queue.choices) {
        auto *box = new QComboBox(this);
        box->setObjectName(QString::fromUtf8(choice.name));
        const QByteArray chosen = start.option(choice.name).isEmpty() ? choice.defaultValue : start.option(choice.name);
        for (const auto &[value, label] : choice.values) {
            box->addItem(label, value);
            if (value == chosen)
                box->setCurrentIndex(box->count() - 1);
        }
        form->addRow(choice.label, box);
        _choices.append({choice.name, box});
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

DeviceMode OptionsDialog::deviceMode() const {
    DeviceMode mode = _start;
    if (const PaperEntry *paper = _queue.paperByMedia(_paper->currentData().toByteArray())) {
        mode.fields |= DeviceMode::kPaperSizeField | DeviceMode::kPaperLengthField | DeviceMode::kPaperWidthField;
        mode.paperSize = std::uint16_t(paper->code);
        mode.paperLength = std::int16_t(std::lround(paper->length / 10.0));
        mode.paperWidth = std::int16_t(std::lround(paper->width / 10.0));
        mode.setOption("media", paper->media);
    }
    mode.fields |= DeviceMode::kOrientationField | DeviceMode::kCopiesField;
    mode.orientation = std::int16_t(_orientation->currentData().toInt());
    mode.copies = std::int16_t(_copies->value());
    for (const auto &[name, box] : _choices)
        if (box->currentIndex() >= 0)
            mode.setOption(name, box->currentData().toByteArray());
    return mode;
}

} // namespace host
