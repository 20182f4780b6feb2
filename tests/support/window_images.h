#pragma once
// Screenshot programs wait for the window's pictures: a cover or thumbnail still decoding
// (slow on a loaded machine) is drawn as its placeholder, which hides whether it loads at all.

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <functional>

#include "support/wait_until.h"

namespace testing_support {

struct WindowImages {
    int loading = 0;
    QStringList failed; // object names (or sources) of shown images that could not be shown
};

inline WindowImages windowImages(QQuickWindow *window) {
    WindowImages images;
    // An image is looked at while its parent shows, also when it hides itself until it is
    // ready (as the collection cards' covers do).
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        // Image and AnimatedImage share the status values of QQuickImageBase.
        if (item->inherits("QQuickImageBase") && !item->property("source").toUrl().isEmpty()) {
            const int status = item->property("status").toInt();
            if (status == 2) // Loading
                ++images.loading;
            else if (status == 3) // Error
                images.failed << (item->objectName().isEmpty() ? item->property("source").toString() : item->objectName());
        }
        if (!item->isVisible())
            return;
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    if (window)
        walk(window->contentItem());
    return images;
}

// Waits until no shown image of the window is loading; answers what could not be shown
// (and, after the time limit, the images still loading).
inline QStringList waitForWindowImages(QQuickWindow *window) {
    waitUntil([&] { return windowImages(window).loading == 0; });
    WindowImages images = windowImages(window);
    if (images.loading > 0)
        images.failed << QStringLiteral("%1 still loading").arg(images.loading);
    return images.failed;
}

} // namespace testing_support
