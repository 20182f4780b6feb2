#pragma once

// Finds what holds the app thread: while armed, a watcher thread expects a beat() from the
// app thread at least every `threshold`; when one is late it samples the app thread's stack
// (a signal makes the app thread record its own backtrace) every few milliseconds until
// the beat comes. Each such gap is kept with its length, the CPU time the app thread
// used in it (little CPU means it was waiting or not scheduled, not working) and its
// stacks, most sampled first.
//
//   AppThreadWatchdog watchdog(std::chrono::milliseconds(20));   // on the app thread
//   watchdog.arm(); ... watchdog.beat() from a precise timer ... watchdog.disarm();
//   watchdog.print(3);

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AppThreadWatchdog {
public:
    struct Gap {
        double ms = 0;
        double cpuMs = 0;
        // How late the watcher's own short sleeps woke in the gap: about as late as the gap
        // is long means the machine ran neither thread (not the station's doing).
        double watcherLateMs = 0;
        int samples = 0;
        std::map<std::string, int> stacks;
    };

    explicit AppThreadWatchdog(std::chrono::milliseconds threshold)
        : _threshold(std::chrono::duration_cast<std::chrono::nanoseconds>(threshold).count()),
          _app(pthread_self()) {
        struct sigaction action {};
        action.sa_handler = &AppThreadWatchdog::onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGURG, &action, nullptr);
        // The first backtrace() loads the unwinder; never let that happen inside the handler.
        void *warm[4];
        backtrace(warm, 4);
        _lastBeat = now();
        _watcher = std::thread([this] { watch(); });
    }
    ~AppThreadWatchdog() {
        _stop = true;
        _watcher.join();
    }

    void arm() {
        beat();
        _armed = true;
    }
    void disarm() {
        beat();
        _armed = false;
    }
    void beat() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        _lastCpu = std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
        _lastBeat = now();
    }

    // Forgets the gaps so far (the next figures start afresh).
    void clear() {
        std::lock_guard lock(_mutex);
        _gaps.clear();
    }

    std::vector<Gap> gaps() const {
        std::lock_guard lock(_mutex);
        return _gaps;
    }

    // The longest `count` gaps with their most sampled stacks.
    void print(size_t count, size_t stacksEach = 3) const {
        std::vector<Gap> all = gaps();
        std::sort(all.begin(), all.end(), [](const Gap &a, const Gap &b) { return a.ms > b.ms; });
        std::printf("app-thread watchdog: %zu gaps over %.0f ms; the longest (length / app thread on CPU / watcher woken late / where):\n", all.size(),
                    double(_threshold) / 1e6);
        for (size_t i = 0; i < std::min<size_t>(8, all.size()); ++i) {
            const Gap &gap = all[i];
            auto most = std::max_element(gap.stacks.begin(), gap.stacks.end(),
                                         [](const auto &a, const auto &b) { return a.second < b.second; });
            std::string where = most == gap.stacks.end() ? std::string("not sampled") : most->first;
            // The innermost frame of our own code, or the innermost frame.
            const size_t ours = where.find("(libapp.so)");
            size_t end = ours != std::string::npos ? ours : where.find('\n');
            size_t start = where.rfind('\n', end == std::string::npos ? std::string::npos : end);
            start = start == std::string::npos ? 0 : start + 1;
            where = where.substr(start, end == std::string::npos ? std::string::npos : end - start);
            where.erase(0, where.find_first_not_of(' '));
            std::printf("  %.1f / %.1f / %.1f ms / %s\n", gap.ms, gap.cpuMs, gap.watcherLateMs,
                        where.substr(0, 100).c_str());
        }
        // Full stacks of the longest gaps where the app thread was doing something (asleep
        // in poll() it was only waiting for the machine to run it).
        size_t shown = 0;
        for (size_t i = 0; i < all.size() && shown < count; ++i) {
            const Gap &gap = all[i];
            bool working = false;
            for (const auto &[stack, n] : gap.stacks)
                working = working || stack.rfind("      poll (", 0) != 0;
            if (!working)
                continue;
            ++shown;
            std::printf("  gap %.1f ms, app thread on CPU %.1f ms, %d samples\n", gap.ms, gap.cpuMs, gap.samples);
            std::vector<std::pair<int, std::string>> ranked;
            for (const auto &[stack, n] : gap.stacks)
                ranked.emplace_back(n, stack);
            std::sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
            for (size_t s = 0; s < std::min(stacksEach, ranked.size()); ++s)
                std::printf("    %d x\n%s", ranked[s].first, ranked[s].second.c_str());
        }
        std::fflush(stdout);
    }

private:
    static std::int64_t now() {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return std::int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    }

    static inline void *s_frames[48];
    static inline std::atomic<int> s_depth{0};
    static inline std::atomic<bool> s_taken{false};
    static void onSignal(int) {
        s_depth = backtrace(s_frames, 48);
        s_taken = true;
    }

    // Frames as "function (library)", the signal's own frames left out.
    static std::string describe(void *const *frames, int depth) {
        std::string text;
        int shown = 0;
        for (int i = 2; i < depth && shown < 22; ++i) {
            Dl_info info{};
            std::string name = "?";
            std::string library;
            if (dladdr(frames[i], &info)) {
                if (info.dli_fname) {
                    library = info.dli_fname;
                    library = library.substr(library.find_last_of('/') + 1);
                }
                if (info.dli_sname) {
                    int status = 0;
                    char *plain = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
                    name = status == 0 && plain ? plain : info.dli_sname;
                    std::free(plain);
                    if (name.size() > 150)
                        name = name.substr(0, 150) + "...";
                }
            }
            char address[32];
            std::snprintf(address, sizeof address, "%p", frames[i]);
            text += "      " + name + " (" + library + (name == "?" ? std::string(" ") + address : "") + ")\n";
            ++shown;
        }
        return text;
    }

    void watch() {
        bool inGap = false;
        Gap gap;
        std::int64_t gapStart = 0, cpuStart = 0;
        while (!_stop) {
            const std::int64_t asleep = now();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            const std::int64_t last = _lastBeat;
            const std::int64_t t = now();
            const double late = double(t - asleep) / 1e6 - 3;
            const bool overdue = _armed && t - last > _threshold;
            if (overdue && !inGap) {
                inGap = true;
                gap = Gap{};
                gapStart = last;
                cpuStart = _lastCpu;
            }
            if (inGap)
                gap.watcherLateMs = std::max(gap.watcherLateMs, late);
            // Neither thread ran: the app thread beat again before the watcher woke, so no gap
            // shows, yet the process stood still that long.
            if (_armed && !inGap && late * 1e6 > double(_threshold)) {
                Gap stall;
                stall.ms = late;
                stall.watcherLateMs = late;
                std::lock_guard lock(_mutex);
                _gaps.push_back(stall);
            }
            if (!overdue && inGap) {
                inGap = false;
                gap.ms = double(last - gapStart) / 1e6;
                gap.cpuMs = double(_lastCpu - cpuStart) / 1e6;
                std::lock_guard lock(_mutex);
                _gaps.push_back(gap);
            }
            if (overdue) {
                s_taken = false;
                pthread_kill(_app, SIGURG);
                for (int i = 0; i < 200 && !s_taken; ++i)
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                if (s_taken) {
                    ++gap.samples;
                    ++gap.stacks[describe(s_frames, s_depth)];
                }
            }
        }
    }

    const std::int64_t _threshold;
    pthread_t _app;
    std::atomic<std::int64_t> _lastBeat{0};
    std::atomic<std::int64_t> _lastCpu{0};
    std::atomic<bool> _armed{false};
    std::atomic<bool> _stop{false};
    std::thread _watcher;
    mutable std::mutex _mutex;
    std::vector<Gap> _gaps;
};
