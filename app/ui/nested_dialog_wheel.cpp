#include "ui/nested_dialog_wheel.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QWheelEvent>

#include <algorithm>

NestedDialogWheel::~NestedDialogWheel() {
    if (_window)
        _window->removeEventFilter(this);
}

void NestedDialogWheel::setWindow(QQuickWindow *window) {
    if (_window == window)
        return;
    if (_window)
        _window->removeEventFilter(this);
    _window = window;
    takeFirst();
    emit windowChanged();
}

void NestedDialogWheel::takeFirst() {
    // Installing again moves the filter to the front.
    if (_window)
        _window->installEventFilter(this);
}

QQuickItem *NestedDialogWheel::topmostNestedDialog(QQuickWindow *window) {
    if (!window || !window->contentItem())
        return nullptr;
    // The dialogs' items stand in the window's overlay, a child of its content item.
    QQuickItem *overlay = nullptr;
    for (QQuickItem *child : window->contentItem()->childItems())
        if (child->inherits("QQuickOverlay"))
            overlay = child;
    if (!overlay)
        return nullptr;
    QQuickItem *top = nullptr;
    int modal = 0;
    for (QQuickItem *item : overlay->childItems()) {
        if (!item->isVisible() || !item->inherits("QQuickPopupItem"))
            continue;
        const QObject *dialog = item->parent();
        if (!dialog || !dialog->property("modal").toBool())
            continue;
        ++modal;
        // Drawn in z order, then in the order they came: the last of the highest is on top.
        if (!top || item->z() >= top->z())
            top = item;
    }
    return modal >= 2 ? top : nullptr;
}

namespace {

// The items under a point of the scene inside `item`, topmost first as the window would
// offer them a pointer event: children before their parent, later-drawn children first;
// nothing of a hidden or disabled item, nor what a clipping item cuts off.
void itemsAt(QQuickItem *item, const QPointF &at, QList<QQuickItem *> &found) {
    if (!item->isVisible() || !item->isEnabled())
        return;
    const bool inside = item->contains(item->mapFromScene(at));
    if (item->clip() && !inside)
        return;
    QList<QQuickItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        itemsAt(*it, at, found);
    if (inside)
        found << item;
}

} // namespace

bool NestedDialogWheel::eventFilter(QObject *watched, QEvent *event) {
    if (watched != _window || event->type() != QEvent::Wheel)
        return false;
    QQuickItem *dialog = topmostNestedDialog(_window);
    if (!dialog)
        return false;
    auto *wheel = static_cast<QWheelEvent *>(event);
    const QPointF at = wheel->position(); // the window's own coordinates are the scene's
    if (!dialog->contains(dialog->mapFromScene(at)))
        return false; // outside it, the dialogs below keep it from the page as usual
    QList<QQuickItem *> targets;
    itemsAt(dialog, at, targets);
    for (QQuickItem *item : std::as_const(targets)) {
        QWheelEvent turn(item->mapFromScene(at), wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                         wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(), wheel->source(),
                         wheel->pointingDevice());
        turn.setTimestamp(wheel->timestamp());
        turn.accept();
        QCoreApplication::sendEvent(item, &turn);
        if (turn.isAccepted())
            break;
    }
    return true;
}
