/*
 * Builds the fixed-size main window from absolutely placed children and acts as the run's host:
 * the Anonymise button starts the AnonymisationRun on a worker thread, and the host calls the run
 * makes from there reach the window thread through OnWindowThread. runActive_ covers a run from
 * the click until RunEnded, which the worker queues back to the window thread; it blocks a second
 * start, fixes the folder CurrentFolder reports, and turns closing and destruction into stop
 * requests. A timer polls for stop signals, and the program exits on one only while no run is
 * active.
 */
#include "ui/MainFormUnit.h"

#include "engine/Messages.h"
#include "support/StopSignals.h"
#include "text/ShownText.h"
#include "ui/Artwork.h"
#include "ui/DirectoryListBoxEx.h"
#include "ui/DriveComboBoxEx.h"
#include "ui/GlowButton.h"
#include "ui/MessageBox.h"
#include "ui/SmoothPanel.h"
#include "ui/UncaughtErrors.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <iostream>

namespace kestrin::ui {
namespace {

// Lists fallback families so the font resolves where Tahoma is absent; the size is in pixels, not
// points.
QFont Tahoma(int pixels) {
    QFont font;
    font.setFamilies({"Tahoma", "DejaVu Sans", "Liberation Sans"});
    font.setPixelSize(pixels);
    return font;
}

// Names and positions a child in one step and returns it with its own type, so a new widget can be
// assigned straight to its member.
template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(name);
    widget->setGeometry(left, top, width, height);
    return widget;
}

} // namespace

TMainForm::TMainForm(RunSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FApplicationDir(QString::fromStdString(settings.ProgramFolder)),
      FMountTable(settings.MountTable), run_(*this, std::move(settings)) {
    setObjectName("MainForm");
    setWindowTitle(kWindowCaption);
    setFixedSize(537, 413);
    setFont(Tahoma(11));

    AdvSmoothPanel1 = Place(new TAdvSmoothPanel(this), "AdvSmoothPanel1", 20, 10, 497, 383);
    AdvReflectionImage1 =
        Place(new TAdvReflectionImage(AdvSmoothPanel1), "AdvReflectionImage1", 423, 10, 64, 253);
    AdvReflectionImage1->SetPicture(FolderWithPage(64));

    Label1 = Place(new QLabel(messages::kStatusIdle, AdvSmoothPanel1), "Label1", 24, 10, 377, 40);
    Label1->setFont(Tahoma(16));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setWordWrap(true);

    DriveComboBoxEx1 = Place(new TDriveComboBoxEx(FMountTable, AdvSmoothPanel1), "DriveComboBoxEx1",
                             24, 56, 377, 22);
    DirectoryListBoxEx1 = Place(new TDirectoryListBoxEx(FMountTable, AdvSmoothPanel1),
                                "DirectoryListBoxEx1", 24, 84, 377, 197);
    DriveComboBoxEx1->SetDirList(DirectoryListBoxEx1);

    AdvGlowButton1 = Place(new TAdvGlowButton(AdvSmoothPanel1), "AdvGlowButton1", 80, 294, 150, 41);
    AdvGlowButton1->setText("Cancel");
    AdvGlowButton1->SetPictures(CrossPicture(true), CrossPicture(false));
    AdvGlowButton2 =
        Place(new TAdvGlowButton(AdvSmoothPanel1), "AdvGlowButton2", 251, 294, 150, 41);
    AdvGlowButton2->setText("Anonymise");
    AdvGlowButton2->SetPictures(PeoplePicture(true), PeoplePicture(false));
    for (TAdvGlowButton* button : {AdvGlowButton1, AdvGlowButton2}) {
        button->setFont(Tahoma(13));
    }
    // Click handlers go through RunHandler as events do, so an error in a handler is dealt with
    // there.
    connect(AdvGlowButton1, &QAbstractButton::clicked, this,
            [this] { RunHandler([this] { AdvGlowButton1Click(); }); });
    connect(AdvGlowButton2, &QAbstractButton::clicked, this,
            [this] { RunHandler([this] { AdvGlowButton2Click(); }); });

    AdvProgress1 = Place(new QProgressBar(AdvSmoothPanel1), "AdvProgress1", 20, 348, 457, 25);
    AdvProgress1->setRange(0, 100);
    AdvProgress1->setValue(0);
    AdvProgress1->setTextVisible(false);
    AdvProgress1->setFocusPolicy(Qt::NoFocus);

    setTabOrder(DirectoryListBoxEx1, DriveComboBoxEx1);
    // Called once every child exists, since it sets the folder list's directory and focus.
    FormCreate();

    // A stop signal while idle ends the program; during a run, the run ends first.
    auto* stopWatch = new QTimer(this);
    // Polled every 200 ms; signal 15, for example, gives exit status 143 (128 + 15).
    connect(stopWatch, &QTimer::timeout, this, [this] {
        if (const int signal = StopSignalReceived(); signal != 0 && !runActive_) {
            QCoreApplication::exit(128 + signal);
        }
    });
    stopWatch->start(200);
    // Done last, once the fixed size is set, so the size used for centring is the final one.
    CentreOnDesktop();
}

TMainForm::~TMainForm() {
    // A window that goes during a run stops it first; the run's calls are still answered.
    if (runActive_) {
        run_.RequestStop(SIGTERM);
        // Events are processed while waiting because the worker may be blocked in a waiting
        // ShowMessage; a plain join here would never return.
        while (!runnerDone_) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // no busy wait
        }
    }
    FormDestroy();
}

void TMainForm::FormCreate() {
    // Ensures a trailing slash, so "/opt/kestrin" becomes "/opt/kestrin/".
    if (!FApplicationDir.endsWith('/')) {
        FApplicationDir += '/';
    }
    RunHandler([this] { DirectoryListBoxEx1->SetDirectory(FApplicationDir); });
    DirectoryListBoxEx1->setFocus();
}

// Centres over the union of all screens: two 1920x1080 screens side by side give a 3840-wide
// desktop, so left = 0 + 1920 - 537/2 = 1652. The max calls keep the top-left corner on the
// desktop when the window is larger, and size stands in for frameSize before a frame exists.
void TMainForm::CentreOnDesktop() {
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens()) {
        desktop = desktop.united(screen->geometry());
    }
    const QSize frame = frameSize().isValid() ? frameSize() : size();
    const int left = desktop.left() + desktop.width() / 2 - frame.width() / 2;
    const int top = desktop.top() + desktop.height() / 2 - frame.height() / 2;
    move(std::max(left, desktop.left()), std::max(top, desktop.top()));
}

void TMainForm::AdvGlowButton1Click() {
    close();
}

void TMainForm::AdvGlowButton2Click() {
    if (runActive_) {
        return; // one run at a time
    }
    runActive_ = true;
    // Taken before the thread starts, so later changes in the list cannot alter the folder the run
    // reports on.
    runFolder_ = DirectoryListBoxEx1->Directory().toStdString();
    SetBusyCursor(true);
    // Reset before the thread exists, so the destructor waits even if the run ends at once.
    runnerDone_ = false;
    // The run works on a thread of its own, so the window paints and answers all along.
    runner_ = std::jthread([this] {
        RunResult result;
        std::exception_ptr error;
        // An exception is caught and carried as an exception_ptr, because it cannot propagate
        // across threads; result and error are copied into the queued call.
        try {
            result = run_.Execute();
        } catch (...) {
            error = std::current_exception();
        }
        OnWindowThread([this, result, error] { RunEnded(result, error); });
        runnerDone_ = true;
    });
}

// Runs on the window thread. Joining first is safe because, after queueing this call, the worker
// only sets runnerDone_. A carried error is rethrown inside RunHandler, so it gets the handling
// any uncaught error gets; a close requested during the run is carried out here, once runActive_
// is false and closeEvent will accept it.
void TMainForm::RunEnded(const RunResult& result, const std::exception_ptr& error) {
    runner_.join();
    runActive_ = false;
    SetBusyCursor(false);
    if (error) {
        RunHandler([&] { std::rethrow_exception(error); });
    } else if (result.Outcome == RunOutcome::Stopped) {
        // A stop signal is a logout or a kill, a close during the run the user's: no box waits
        // for an answer.
        std::cerr << "kestrin-anonymise: " << result.Message << "\n";
        QCoreApplication::exit(ExitStatus(result));
    }
    if (closeRequested_) {
        close();
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // A close during a run stops it at its next safe point, and takes effect once it has ended.
    if (runActive_) {
        closeRequested_ = true;
        run_.RequestStop(SIGTERM);
        // The window stays open; RunEnded calls close again once closeRequested_ is set.
        event->ignore();
        return;
    }
    event->accept();
}

// The call is wrapped in RunHandler on both paths. With wait, BlockingQueuedConnection holds the
// calling thread until the call has run; the same-thread check comes first because that connection
// type, used from the window's own thread, would deadlock.
void TMainForm::OnWindowThread(std::function<void()> call, bool wait) {
    // No error leaves a call into the window toolkit's event loop.
    auto handled = [call = std::move(call)] { RunHandler(call); };
    if (QThread::currentThread() == thread()) {
        handled();
        return;
    }
    QMetaObject::invokeMethod(this, std::move(handled),
                              wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

std::string TMainForm::CurrentFolder() {
    // During a run this answers from the saved copy instead of touching the list widget, which
    // lives on the window thread.
    return runActive_ ? runFolder_ : DirectoryListBoxEx1->Directory().toStdString();
}

void TMainForm::SetStatusText(const std::string& text) {
    OnWindowThread(
        [this, shown = QString::fromStdString(ShownMessage(text))] { Label1->setText(shown); });
}

void TMainForm::SetProgressMaximum(int maximum) {
    OnWindowThread([this, maximum] { AdvProgress1->setMaximum(maximum); });
}

void TMainForm::SetProgressPosition(int position) {
    OnWindowThread([this, position] { AdvProgress1->setValue(position); });
}

void TMainForm::SetControlsEnabled(bool enabled) {
    OnWindowThread([this, enabled] {
        DirectoryListBoxEx1->setEnabled(enabled);
        AdvGlowButton1->setEnabled(enabled);
        AdvGlowButton2->setEnabled(enabled);
    });
}

// Qt override cursors stack; setting one only when none is set, and popping until none remain,
// keeps one set and one clear balanced even if other code pushed extra cursors.
void TMainForm::SetBusyCursor(bool busy) {
    if (busy) {
        if (QApplication::overrideCursor() == nullptr) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        return;
    }
    while (QApplication::overrideCursor() != nullptr) {
        QApplication::restoreOverrideCursor();
    }
}

void TMainForm::ShowMessage(MessageKind kind, const std::string& text) {
    const QMessageBox::Icon icon = kind == MessageKind::Error     ? QMessageBox::Critical
                                   : kind == MessageKind::Warning ? QMessageBox::Warning
                                                                  : QMessageBox::Information;
    const char* title = kind == MessageKind::Error     ? "Error"
                        : kind == MessageKind::Warning ? "Warning"
                                                       : "Information";
    const QString shown = QString::fromStdString(ShownMessage(text));
    // Waits until the box is dismissed, so a run calling from its own thread pauses until the user
    // answers.
    OnWindowThread(
        [this, icon, title, shown] {
            MessageBox::Show(this, {icon, title, shown});
        },
        /*wait=*/true);
}

} // namespace kestrin::ui
