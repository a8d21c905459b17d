#pragma once

#include "engine/RunStep.h"

namespace kestrin {

// The steps from the archive folder to its copied database: the copy's names, the archive's
// database and engine, the copy of the database, and the rest of the archive started beside it.
// Before the run shows itself at work: a refused folder leaves the host as it was.
StepResult CheckFolder(RunContext& context);
StepResult NameCopy(RunContext& context);
StepResult CheckTemporaryPlaces(RunContext& context);
StepResult FindDatabase(RunContext& context);
StepResult CheckEngine(RunContext& context);
StepResult CopyDatabaseFile(RunContext& context);
StepResult StartRestOfCopy(RunContext& context);
StepResult CheckCopiedDatabase(RunContext& context);

} // namespace kestrin
