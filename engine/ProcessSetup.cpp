#include "engine/ProcessSetup.h"

#include "firebird/EngineShutdown.h"
#include "firebird/ProcessSetup.h"
#include "support/ProgramFolder.h"
#include "support/StopSignals.h"

namespace kestrin {

void TakeStopSignals() {
    InstallStopSignals();
}

void PrepareProcessForRuns(const std::string& programFolder) {
    const std::string library = programFolder + kServerLibrary;
    firebird::PrepareProcessForEngine(library.substr(0, library.rfind('/') + 1));
}

EngineShutdownGuard::~EngineShutdownGuard() {
    firebird::ShutDownEngines();
}

} // namespace kestrin
