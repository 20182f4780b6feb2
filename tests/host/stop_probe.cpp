// The station's stop signals in a program of their own:
//   stop_probe quit|hang|linger <limit seconds>
// It prints "ready" once the signals are taken, and "stop <signal>" when one asks for the
// stop; then "quit" ends its event loop (exit code 0) and "hang" does nothing more, as a
// stop that never ends, which the limit or a second signal ends. "linger" ends its event
// loop at once by itself (as a window's close does) and then never ends what follows, as
// a printer driver that never returns.
#include "stop_signals.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

int main(int argc, char **argv) {
    const bool linger = argc == 3 && std::strcmp(argv[1], "linger") == 0;
    if (argc != 3 || (std::strcmp(argv[1], "quit") != 0 && std::strcmp(argv[1], "hang") != 0 && !linger)) {
        std::fprintf(stderr, "usage: stop_probe quit|hang|linger <limit seconds>\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const bool quit = std::strcmp(argv[1], "quit") == 0;
    host::StopSignals stopSignals(std::chrono::seconds(std::atoi(argv[2])));
    QObject::connect(&stopSignals, &host::StopSignals::stopRequested, &app, [quit](int signal) {
        std::printf("stop %s\n", qPrintable(host::StopSignals::name(signal)));
        std::fflush(stdout);
        if (quit)
            QCoreApplication::exit(0);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    if (linger)
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    const int code = app.exec();
    if (!linger)
        return code;
    stopSignals.limitWhatFollows();
    for (;;)
        ::pause();
}
