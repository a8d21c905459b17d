#include "engine/ProcessSetup.h"
#include "tests/common/TempFolder.h"
#include "ui/KestrinApplication.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    kestrin::ui::KestrinApplication application(argc, argv);
    unsetenv("FIREBIRD"); // the program's own engine settings, whatever the shell's name
    // A lock folder of this process's own: engines of tests run at once share none of it.
    const kestrin::testing::TempFolder locks;
    setenv("FIREBIRD_LOCK", locks.Path().c_str(), 1);
    kestrin::PrepareProcessForRuns(KESTRIN_APP_DIR);
    const kestrin::EngineShutdownGuard shutdown;
    return RUN_ALL_TESTS();
}
