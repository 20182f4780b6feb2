#include "app_entry.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>

int main(int argc, char *argv[]) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Velloway"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    QQmlApplicationEngine engine;
    QStringList arguments = QGuiApplication::arguments();
    arguments.removeFirst();
    if (!velloway::startApp(engine, arguments))
        return 1;

    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    // Hidden until the first frame is drawn, so the operator never sees an empty window.
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [window] { window->show(); },
                     Qt::SingleShotConnection);
    window->setVisible(true);
    window->show();
    return QGuiApplication::exec();
}
