#pragma once

#include "engine/RunStep.h"

namespace kestrin {

// The steps on the copy's database: its connection, its columns and rows, and the scan that gives
// every patient a generated identity.
StepResult Connect(RunContext& context);
StepResult CheckExternalTables(RunContext& context);
StepResult ReadColumns(RunContext& context);
StepResult CountRows(RunContext& context);
StepResult Scan(RunContext& context);

} // namespace kestrin
