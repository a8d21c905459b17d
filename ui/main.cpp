/*
 * Starts the window program. --help and --version are answered before any display is needed; then
 * the environment is checked for a display, stop signals are taken, and the application, engine
 * setup and main window are created in that order.
 */
#include "engine/ProcessSetup.h"
#include "help/ProgramHelp.h"
#include "support/ProgramFolder.h"
#include "support/StandardStreams.h"
#include "ui/KestrinApplication.h"
#include "ui/MainFormUnit.h"

#include <QGuiApplication>

#include <cstdlib>
#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
    kestrin::SettleStandardStreams();
    // Answered without a display, so they work anywhere.
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::cout << kestrin::help::UsageText(kestrin::help::WindowHelp());
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        // --version sets up the engine and its shutdown guard before printing, as a full start
        // does.
        kestrin::PrepareProcessForRuns(kestrin::ProgramFolder());
        const kestrin::EngineShutdownGuard shutdown;
        return kestrin::PrintVersion(std::cout, kestrin::ProgramFolder());
    }
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // A set QT_QPA_PLATFORM, even an empty one, counts as a platform choice; otherwise the program
    // refuses only when DISPLAY and WAYLAND_DISPLAY are both unset or empty.
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0') &&
        platform == nullptr) {
        std::cerr << "kestrin-anonymise: no display to open the window on (set DISPLAY, or use "
                     "kestrin-anonymise-cli ARCHIVE_FOLDER)\n";
        return 1;
    }
    kestrin::TakeStopSignals();
    const kestrin::EngineShutdownGuard shutdown; // after the window, before the process ends
    kestrin::ui::KestrinApplication application(argc, argv);
    // After Qt has set the locale from the user's.
    kestrin::PrepareProcessForRuns(kestrin::ProgramFolder());

    // Declared after application, so it is destroyed first, while its destructor can still process
    // events.
    kestrin::ui::TMainForm MainForm;
    MainForm.show();
    return application.exec();
}
