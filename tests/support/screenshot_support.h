#pragma once
// Pieces every screenshot program shares: finding an item or dialog by its object name
// and telling a real picture from a blank one.

#include <QImage>
#include <QObject>
#include <QQuickItem>
#include <QSet>
#include <QString>

namespace testing_support {

// An object by its name among the items below root and their objects (dialogs are objects
// of the item that opened them, drawn in the window's overlay).
inline QObject *findNamed(QObject *root, const QString &name) {
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QObject *child : root->children())
        if (QObject *found = findNamed(child, name))
            return found;
    // Only the visual children owned elsewhere: walking an item twice (as object and as
    // visual child) at every level doubles the walk per level of depth.
    if (auto *item = qobject_cast<QQuickItem *>(root))
        for (QQuickItem *child : item->childItems())
            if (child->parent() != root)
                if (QObject *found = findNamed(child, name))
                    return found;
    return nullptr;
}

// How many colours a coarse grid of the picture shows: a blank one shows one or two.
inline int distinctColours(const QImage &image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

} // namespace testing_support
