/*
 * Routes program start-up, the version report and engine shutdown through the engine library in
 * the program folder.
 */
#include "engine/ProcessSetup.h"

#include "engine/EngineCheck.h"
#include "firebird/EngineShutdown.h"
#include "firebird/ProcessSetup.h"
#include "support/ProgramFolder.h"
#include "support/StopSignals.h"
#include "support/Version.h"

#include <ostream>

namespace kestrin {

void TakeStopSignals() {
    InstallStopSignals();
}

void PrepareProcessForRuns(const std::string& programFolder) {
    firebird::PrepareProcessForEngine(programFolder + kServerLibrary);
}

int PrintVersion(std::ostream& out, const std::string& programFolder) {
    const EngineDescription engines = DescribeEngines(programFolder + kServerLibrary);
    out << kVersion << "\n" << engines.Text << std::flush;
    // The exit code is 0 only when the engines are usable.
    return engines.Usable ? 0 : 1;
}

EngineShutdownGuard::~EngineShutdownGuard() {
    firebird::ShutDownEngines();
}

} // namespace kestrin
