#include "support/StopSignals.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <csignal>
#include <thread>

namespace kestrin {
namespace {

constexpr std::array kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// Process-wide by nature, as the signals are.
std::atomic<int> received{0};

} // namespace

void InstallStopSignals() {
    // Blocked in every thread, as the database engine puts handlers of its own over them. One
    // inherited as ignored is never waited for: it stays pending, ignored as it was meant to be.
    sigset_t blocked;
    sigset_t set;
    sigemptyset(&blocked);
    sigemptyset(&set);
    for (const int signal : kStopSignals) {
        sigaddset(&blocked, signal);
        struct sigaction current {};
        sigaction(signal, nullptr, &current);
        if (current.sa_handler != SIG_IGN) {
            sigaddset(&set, signal);
        }
    }
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    // Lives as long as the process; it holds nothing that needs an orderly end.
    std::thread([set] {
        for (;;) {
            int signal = 0;
            if (sigwait(&set, &signal) == 0) {
                int none = 0;
                received.compare_exchange_strong(none, signal);
            }
        }
    }).detach();
}

int StopSignalReceived() {
    return received.load();
}

} // namespace kestrin
