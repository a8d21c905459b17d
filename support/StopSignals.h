#pragma once

namespace kestrin {

// SIGINT, SIGTERM and SIGHUP ask for a stop instead of ending the process at once: a run ends at
// its next safe point, with the database engine detached and shut down in order. Call first
// thing in main, before any thread starts: the signals are then blocked in every thread (the
// engine's own included, whose waits they would otherwise break into) and taken by one thread
// that only notes them. A signal the process inherited as ignored stays ignored.
void InstallStopSignals();

// The signal that asked for a stop, or 0.
int StopSignalReceived();

} // namespace kestrin
