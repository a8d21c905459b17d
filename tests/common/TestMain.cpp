#include "engine/ProcessSetup.h"

#include <gtest/gtest.h>

// The process as each program's entry prepares it.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    kestrin::PrepareProcessForRuns(KESTRIN_APP_DIR);
    const kestrin::EngineShutdownGuard shutdown;
    return RUN_ALL_TESTS();
}
