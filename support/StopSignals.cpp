#include "support/StopSignals.h"

#include <array>
#include <csignal>

namespace kestrin {
namespace {

constexpr std::array kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// A signal handler can reach only what lives outside any object.
volatile std::sig_atomic_t received = 0;
bool installed = false;
std::array<bool, kStopSignals.size()> inheritedIgnored{};

void NoteStop(int signal) {
    if (received == 0) {
        received = signal;
    }
}

void SetHandlers() {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        struct sigaction action {};
        action.sa_handler = inheritedIgnored[i] ? SIG_IGN : NoteStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART; // the engine's own calls go on undisturbed
        sigaction(kStopSignals[i], &action, nullptr);
    }
}

} // namespace

void InstallStopSignals() {
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        struct sigaction current {};
        sigaction(kStopSignals[i], nullptr, &current);
        inheritedIgnored[i] = current.sa_handler == SIG_IGN;
    }
    installed = true;
    SetHandlers();
}

void ReinstallStopSignals() {
    if (installed) {
        SetHandlers();
    }
}

int StopSignalReceived() {
    return received;
}

} // namespace kestrin
