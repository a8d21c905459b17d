#include "engine/ProcessSetup.h"

#include "firebird/EngineShutdown.h"
#include "firebird/ProcessSetup.h"
#include "support/StopSignals.h"

namespace kestrin {

void TakeStopSignals() {
    InstallStopSignals();
}

void PrepareProcessForRuns() {
    firebird::PrepareProcessForEngine();
}

EngineShutdownGuard::~EngineShutdownGuard() {
    firebird::ShutDownEngines();
}

} // namespace kestrin
