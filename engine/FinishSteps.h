#pragma once

#include "engine/RunStep.h"

namespace kestrin {

// The steps from the scanned copy to the finished one: the rebuild, the check, the sync, the report
// and the final name.
StepResult AwaitRestOfCopy(RunContext& context);
StepResult Rebuild(RunContext& context);
StepResult CheckCopy(RunContext& context);
StepResult Sync(RunContext& context);
StepResult WriteFinalReport(RunContext& context);
StepResult Rename(RunContext& context);

} // namespace kestrin
