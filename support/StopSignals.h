#pragma once

namespace kestrin {

// SIGINT, SIGTERM and SIGHUP ask for a stop instead of ending the process at once: a run ends at
// its next safe point, with the database engine detached and shut down in order. A signal the
// process inherited as ignored stays ignored.
void InstallStopSignals();

// Puts the stop handlers back where a library has put in handlers of its own.
void ReinstallStopSignals();

// The signal that asked for a stop, or 0.
int StopSignalReceived();

} // namespace kestrin
