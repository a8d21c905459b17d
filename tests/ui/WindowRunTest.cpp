/*
 * Drives the real main window through whole anonymisation runs and checks what the user sees: the
 * busy and idle states of its controls, the one message box each run ends with, the copies left
 * beside the archive, and that closing waits for the run. HeldRun plugs into the run's Checkpoint
 * setting so a test can stop a worker thread at a chosen RunPoint, look at the window while its
 * events keep going, and then let the run continue. Tests that hold a run build their own window
 * through StartRunOnClinic; the others use the fixture's window.
 */
#include "engine/Messages.h"
#include "tests/common/Archive.h"
#include "tests/ui/WindowFixture.h"
#include "ui/DirectoryListBoxEx.h"
#include "ui/DriveComboBoxEx.h"
#include "ui/GlowButton.h"

#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using ui::TAdvGlowButton;

// Holds the run at chosen points on its own threads, one at a time, until the test lets it go.
class HeldRun {
public:
    explicit HeldRun(std::function<bool(RunPoint)> holds) : holds_(std::move(holds)) {}

    // Called on the run's threads. A point the predicate turns down passes at once; otherwise the
    // thread waits until no other thread is held, marks its point as held, and waits again until
    // Release clears it, so at most one thread is held at a time.
    void AtPoint(RunPoint point) {
        std::unique_lock lock(mutex_);
        if (!holds_(point)) {
            return;
        }
        changed_.wait(lock, [&] { return !held_; });
        held_ = point;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !held_; });
    }

    // The point the run is held at, with the window's events going on meanwhile; none after a
    // minute.
    std::optional<RunPoint> Held() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                // The lock covers only the look at held_; processEvents runs without it so a run
                // thread can get in to set its point.
                const std::scoped_lock lock(mutex_);
                if (held_) {
                    return held_;
                }
            }
            QApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return std::nullopt;
    }

    // Wakes the held thread and any thread queued in AtPoint behind it; the next of those may then
    // mark its own point.
    void Release() {
        const std::scoped_lock lock(mutex_);
        held_.reset();
        changed_.notify_all();
    }

private:
    std::function<bool(RunPoint)> holds_; // called under the lock
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<RunPoint> held_;
};

class WindowRunTest : public testing::WindowFixture {
public:
    void OpenFolder(const std::string& folder) {
        Find<ui::TDirectoryListBoxEx>("DirectoryListBoxEx1")
            ->SetDirectory(QString::fromStdString(folder));
    }

    // A window whose run the held run holds, started on the archive "Clinic".
    void StartRunOnClinic(HeldRun& run) {
        RunSettings settings = Settings();
        // The lambda keeps a reference to run, so the HeldRun must outlive this window's run; the
        // archive "Clinic" must already exist in folder_.
        settings.Checkpoint = [&run](RunPoint point) { run.AtPoint(point); };
        MakeWindow(settings);
        OpenFolder(folder_ / "Clinic");
        QTest::mouseClick(Find<TAdvGlowButton>("AdvGlowButton2"), Qt::LeftButton);
    }

    void ExpectIdle() {
        EXPECT_TRUE(Find<ui::TDirectoryListBoxEx>("DirectoryListBoxEx1")->isEnabled());
        EXPECT_TRUE(Find<TAdvGlowButton>("AdvGlowButton1")->isEnabled());
        EXPECT_TRUE(Find<TAdvGlowButton>("AdvGlowButton2")->isEnabled());
        EXPECT_EQ(Find<QProgressBar>("AdvProgress1")->value(), 0);
        EXPECT_EQ(Find<QLabel>("Label1")->text(), messages::kStatusIdle);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(form_->Running());
    }
};

TEST_F(WindowRunTest, ARunShowsTheBusyStateAndEndsWithTheSuccessBox) {
    testing::MakeArchive(folder_ / "Clinic", 12, 2);
    OpenFolder(folder_ / "Clinic");
    int boxesShown = 0;
    // The callback runs while the success box is up, before the run has ended, so the disabled
    // controls, full bar and wait cursor it sees are the busy state.
    testing::ModalBoxes boxes([&] {
        ++boxesShown;
        // Seen from inside the run, with the box over the busy window.
        EXPECT_FALSE(Find<ui::TDirectoryListBoxEx>("DirectoryListBoxEx1")->isEnabled());
        EXPECT_FALSE(Find<TAdvGlowButton>("AdvGlowButton1")->isEnabled());
        EXPECT_FALSE(Find<TAdvGlowButton>("AdvGlowButton2")->isEnabled());
        EXPECT_TRUE(Find<ui::TDriveComboBoxEx>("DriveComboBoxEx1")->isEnabled());
        EXPECT_EQ(Find<QLabel>("Label1")->text(), messages::kStatusAnonymising);
        EXPECT_EQ(Find<QProgressBar>("AdvProgress1")->value(), 1000);
        EXPECT_EQ(Find<QProgressBar>("AdvProgress1")->maximum(), 1000);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        EXPECT_TRUE(form_->Running());
        form_->AdvGlowButton2Click(); // a second click during the run is turned away
    });
    QTest::mouseClick(Find<TAdvGlowButton>("AdvGlowButton2"), Qt::LeftButton);
    ASSERT_TRUE(RunEnds());

    // One box, though the callback clicks a second time: the second click started no run of its
    // own.
    EXPECT_EQ(boxesShown, 1);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].Title, "Information");
    EXPECT_EQ(boxes.Seen()[0].Text, messages::kSuccess);
    EXPECT_EQ(boxes.Seen()[0].Icon, QMessageBox::Information);
    ExpectIdle();
    const testing::CopiesBeside copies = testing::CopiesIn(folder_.Path());
    EXPECT_EQ(copies.Finished.size(), 1u);
    EXPECT_TRUE(copies.Unfinished.empty());
}

TEST_F(WindowRunTest, EachErrorBoxEndsIdle) {
    fs::create_directories(folder_ / "NoDatabase");
    fs::create_directories(folder_ / "Broken");
    // 8192 bytes of 'x' under the database file's name, so this case should fail at the connection
    // rather than at finding the database, as the expected messages say.
    testing::WriteBytes(folder_ / "Broken/LogData.FB", std::string(8192, 'x'));
    const std::pair<std::string, std::string> cases[] = {
        {"NoDatabase", messages::kNoDatabase},
        {"Broken", messages::kNoConnection},
    };
    // Both cases run on the same window in turn, so the second also shows that the first left it
    // ready for another run.
    for (const auto& [folder, message] : cases) {
        SCOPED_TRACE(folder);
        OpenFolder(folder_ / folder);
        testing::ModalBoxes boxes;
        QTest::mouseClick(Find<TAdvGlowButton>("AdvGlowButton2"), Qt::LeftButton);
        ASSERT_TRUE(RunEnds());
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].Title, "Error");
        EXPECT_EQ(boxes.Seen()[0].Icon, QMessageBox::Critical);
        EXPECT_TRUE(boxes.Seen()[0].Text.startsWith(QString::fromStdString(message)));
        ExpectIdle();
    }
}

TEST_F(WindowRunTest, ACopyThatStillIdentifiesPatientsEndsWithTheWarningBox) {
    testing::MakeArchive(folder_ / "Clinic", 4, 1, /*awkward=*/true);
    OpenFolder(folder_ / "Clinic");
    testing::ModalBoxes boxes;
    QTest::mouseClick(Find<TAdvGlowButton>("AdvGlowButton2"), Qt::LeftButton);
    ASSERT_TRUE(RunEnds());
    ASSERT_EQ(boxes.Seen().size(), 1u);
    const testing::SeenBox& box = boxes.Seen()[0];
    EXPECT_EQ(box.Title, "Warning");
    EXPECT_EQ(box.Icon, QMessageBox::Warning);
    EXPECT_TRUE(box.Text.startsWith(messages::kWarningFound)) << box.Text.toStdString();
    EXPECT_TRUE(box.Text.contains("Test data files still holding a name or ID: "));
    // The report's path starts with the archive's path followed by "_Anonymous_".
    EXPECT_TRUE(box.Text.contains(QString(messages::kReport) +
                                  QString::fromStdString(folder_ / "Clinic_Anonymous_")))
        << box.Text.toStdString();
    ExpectIdle();
}

TEST_F(WindowRunTest, ACloseDuringARunTakesEffectWhenTheRunHasEnded) {
    testing::MakeArchive(folder_ / "Clinic", 3, 1);
    OpenFolder(folder_ / "Clinic");
    testing::ModalBoxes boxes([&] {
        form_->close();
        // close() is called from inside the run, in the box callback; the window is still shown
        // then and hides only once the run has ended.
        EXPECT_TRUE(form_->isVisible()) << "closed in the middle of the run";
    });
    QTest::mouseClick(Find<TAdvGlowButton>("AdvGlowButton2"), Qt::LeftButton);
    ASSERT_TRUE(RunEnds());
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_FALSE(form_->isVisible());
}

// How long the window's event loop takes to run a call posted to it.
std::chrono::milliseconds EventLoopAnswer() {
    // Posts a zero-delay timer and spins the event loop until it fires, for up to five seconds; a
    // loop that never answers thus yields about 5000 ms, failing every 100 ms check below.
    const auto start = std::chrono::steady_clock::now();
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    while (!ran && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

TEST_F(WindowRunTest, TheWindowAnswersInEveryPhaseAndItsBarGrows) {
    testing::MakeArchive(folder_ / "Clinic", 25, 1);
    int filesCopied = 0, patientsDone = 0;
    // Counted under HeldRun's lock, so the counters need no lock of their own. Holds the first
    // FileCopied, the 25th PatientDone (the last of the archive's 25 patients), and every
    // BackupWritten and CheckStarted; Renamed and all other calls pass.
    HeldRun run([&](RunPoint point) {
        switch (point) {
        case RunPoint::FileCopied:
            return ++filesCopied == 1;
        case RunPoint::PatientDone:
            return ++patientsDone == 25;
        case RunPoint::BackupWritten:
        case RunPoint::CheckStarted:
            return true;
        case RunPoint::Renamed:
            break;
        }
        return false;
    });
    testing::ModalBoxes boxes;
    StartRunOnClinic(run);
    std::vector<int> progress;
    std::vector<QImage> bars; // as the window paints them while the run is held
    for (const RunPoint phase :
         {RunPoint::PatientDone, RunPoint::BackupWritten, RunPoint::CheckStarted}) {
        std::optional<RunPoint> held = run.Held();
        // Only the first FileCopied holds, so this branch runs at most once; after it the scan's
        // own point must follow.
        if (held == RunPoint::FileCopied) { // the copy's thread, beside the scan
            EXPECT_LT(EventLoopAnswer(), std::chrono::milliseconds(100)) << "held in the copy";
            EXPECT_GE(Find<QProgressBar>("AdvProgress1")->value(), 250);
            run.Release();
            held = run.Held();
        }
        ASSERT_EQ(held, phase);
        EXPECT_LT(EventLoopAnswer(), std::chrono::milliseconds(100))
            << "held at point " << static_cast<int>(phase);
        EXPECT_FALSE(Find<TAdvGlowButton>("AdvGlowButton2")->isEnabled());
        progress.push_back(Find<QProgressBar>("AdvProgress1")->value());
        bars.push_back(Find<QProgressBar>("AdvProgress1")->grab().toImage());
        run.Release();
    }
    ASSERT_TRUE(RunEnds());
    // adjacent_find with greater_equal finds the first pair that did not rise, so end() means the
    // values rose strictly: 300, 600, 900 passes, 300, 300, 900 fails.
    EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end(), std::greater_equal<>()),
              progress.end())
        << "the bar did not grow from phase to phase";
    for (std::size_t i = 1; i < bars.size(); ++i) {
        // The images, not only the values, must differ, so the window repainted the bar while the
        // run was held.
        EXPECT_NE(bars[i], bars[i - 1]) << "the bar painted no progress before phase " << i;
    }
    EXPECT_GT(progress.front(), 250) << "the bar did not move in the scan";
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].Text, messages::kSuccess);
}

TEST_F(WindowRunTest, AWindowClosedMidRunStopsTheRunAndThenCloses) {
    testing::MakeArchive(folder_ / "Clinic", 5, 1);
    // Holds at every PatientDone, yet the test releases only once: the run can end within RunEnds'
    // minute only if closing stopped it before the next patient.
    HeldRun run([](RunPoint point) { return point == RunPoint::PatientDone; });
    testing::ModalBoxes boxes;
    StartRunOnClinic(run);
    ASSERT_EQ(run.Held(), RunPoint::PatientDone);
    form_->close();
    EXPECT_TRUE(form_->isVisible()) << "closed with the run still writing";
    run.Release();
    ASSERT_TRUE(RunEnds());
    EXPECT_FALSE(form_->isVisible());
    EXPECT_TRUE(boxes.Seen().empty()) << "a stopped run waits for no answer";
    const testing::CopiesBeside copies = testing::CopiesIn(folder_.Path());
    EXPECT_TRUE(copies.Finished.empty()) << "a copy took its final name";
    EXPECT_EQ(copies.Unfinished.size(), 1u) << "the unfinished copy is kept";
}

} // namespace
} // namespace kestrin
