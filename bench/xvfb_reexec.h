#pragma once
// Benchmarks that draw: without a display, run this program again under xvfb-run.

#include <QByteArray>
#include <QtGlobal>

#include <cstdio>
#include <unistd.h>
#include <vector>

// Returns only when the program should go on here (a display exists, or this run is
// already under Xvfb); otherwise it replaces the process, or answers 1 when it cannot.
inline int runUnderXvfbWithoutDisplay(int argc, char **argv) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsSet("VELLOWAY_BENCH_XVFB"))
        return 0;
    qputenv("VELLOWAY_BENCH_XVFB", "1");
    std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                             const_cast<char *>("-screen 0 1920x1080x24")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
}
