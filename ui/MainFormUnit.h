#pragma once

#include "engine/AnonymisationRun.h"
#include "engine/RunHost.h"
#include "support/ProgramFolder.h"

#include <QWidget>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

class QLabel;
class QProgressBar;

namespace kestrin::ui {

class TAdvGlowButton;
class TAdvReflectionImage;
class TAdvSmoothPanel;
class TDirectoryListBoxEx;
class TDriveComboBoxEx;

inline constexpr const char* kApplicationTitle = "Kestrin Anonymise Database Application";
inline constexpr const char* kWindowCaption = "Anonymise Kestrin Data";

// The one main window: pick the archive folder, start the run, follow it.
class TMainForm : public QWidget, public RunHost {
    Q_OBJECT
public:
    explicit TMainForm(RunSettings settings = {ProgramFolder()}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The elements, under their names.
    TAdvSmoothPanel* AdvSmoothPanel1;
    TAdvReflectionImage* AdvReflectionImage1;
    QLabel* Label1;
    TAdvGlowButton* AdvGlowButton1;
    TAdvGlowButton* AdvGlowButton2;
    TDirectoryListBoxEx* DirectoryListBoxEx1;
    QProgressBar* AdvProgress1;
    TDriveComboBoxEx* DriveComboBoxEx1;

    // From the click that starts a run until the window has taken its result.
    bool Running() const { return runActive_; }

    // What the run asks of the window.
    std::string CurrentFolder() override;
    void SetStatusText(const std::string& text) override;
    void SetProgressMaximum(int maximum) override;
    void SetProgressPosition(int position) override;
    void SetProgressPhase(const std::string&) override {} // the status text names the phase
    void SetControlsEnabled(bool enabled) override;
    void ShowMessage(MessageKind kind, const std::string& text) override;

    void AdvGlowButton1Click();
    void AdvGlowButton2Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void FormDestroy() {}
    void CentreOnDesktop();
    // Runs the call on the window's thread: at once when already there, else queued, and when
    // asked, waiting until it has run.
    void OnWindowThread(std::function<void()> call, bool wait = false);
    void RunEnded(const RunResult& result, const std::exception_ptr& error);
    static void SetBusyCursor(bool busy);

    QString FApplicationDir;
    std::string FMountTable;
    AnonymisationRun run_;
    bool runActive_ = false;
    std::string runFolder_; // the folder list's, taken when the run starts
    std::atomic<bool> runnerDone_{true};
    std::jthread runner_; // last: it ends before what it uses
    bool closeRequested_ = false;
};

} // namespace kestrin::ui
