#include "engine/ProcessSetup.h"
#include "tests/common/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The process as each program's entry prepares it, with the program's own engine settings
// whatever the shell's FIREBIRD names.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    unsetenv("FIREBIRD");
    // A lock folder of this process's own: engines of tests run at once share none of it.
    const kestrin::testing::TempFolder locks;
    setenv("FIREBIRD_LOCK", locks.Path().c_str(), 1);
    kestrin::PrepareProcessForRuns(KESTRIN_APP_DIR);
    const kestrin::EngineShutdownGuard shutdown;
    return RUN_ALL_TESTS();
}
