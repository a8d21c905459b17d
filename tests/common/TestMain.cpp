#include "engine/ProcessSetup.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The process as each program's entry prepares it, with the program's own engine settings
// whatever the shell's FIREBIRD names.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    unsetenv("FIREBIRD");
    kestrin::PrepareProcessForRuns(KESTRIN_APP_DIR);
    const kestrin::EngineShutdownGuard shutdown;
    return RUN_ALL_TESTS();
}
