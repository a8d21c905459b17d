/*
 * Application object that sets the names, version and icon the desktop shows, and passes each
 * event dispatch through RunHandler, so an error raised while handling an event goes to
 * RunHandler; handled keeps false if the dispatch does not complete.
 */
#include "ui/KestrinApplication.h"

#include "support/Version.h"
#include "ui/Artwork.h"
#include "ui/MainFormUnit.h"
#include "ui/UncaughtErrors.h"

namespace kestrin::ui {

KestrinApplication::KestrinApplication(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(kApplicationTitle);
    setApplicationDisplayName(kApplicationTitle);
    setApplicationVersion(QString::fromLatin1(kVersion));
    setOrganizationName("Kestrin");
    setDesktopFileName("kestrin-anonymise");
    setWindowIcon(ApplicationIcon());
}

bool KestrinApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    RunHandler([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

} // namespace kestrin::ui
