#pragma once

namespace kestrin::firebird {

// Stops the embedded engine's threads, so that none outlives main on any way out; each program's
// entry calls it through the engine's process set-up. Exit handlers do it once more.
void ShutDownEngines();

} // namespace kestrin::firebird
