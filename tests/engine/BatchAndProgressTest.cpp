#include "engine/Messages.h"
#include "tests/common/Downloads.h"
#include "tests/engine/RunFixture.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace kestrin {
namespace {

class BatchAndProgressTest : public testing::RunFixture {
protected:
    int CommittedIdentities(const std::string& database) {
        const auto rows = testing::ReadDownloads(database);
        return static_cast<int>(std::count_if(rows.begin(), rows.end(), [](const auto& row) {
            return row.second.at("PATIENTNAME").value_or("").starts_with("Patient");
        }));
    }
};

TEST_F(BatchAndProgressTest, UpdatesAreCommittedEveryThousandIdentities) {
    for (const int patients : {999, 1000}) {
        SCOPED_TRACE(patients);
        testing::TempFolder folder;
        testing::MakeArchive(folder / "Clinic", patients, 1);
        testing::RecordingHost host(folder / "Clinic");
        RunSettings settings = Settings();
        int done = 0;
        std::optional<int> committedAtLast;
        settings.Checkpoint = [&](RunPoint point) {
            if (point == RunPoint::PatientDone && ++done == patients) {
                committedAtLast = CommittedIdentities(
                    folder / "Clinic_Anonymous_20141008_153012_incomplete/LogData.FB");
            }
        };
        AnonymisationRun run(host, settings);
        run.Execute();
        ASSERT_EQ(host.Messages.size(), 1u);
        EXPECT_EQ(host.Messages[0].Text, messages::kSuccess);
        // Seen from another connection once the last patient is done, before the scan ends.
        EXPECT_EQ(committedAtLast, patients == 1000 ? 1000 : 0);
        EXPECT_EQ(CommittedIdentities(folder / "Clinic_Anonymous_20141008_153012/LogData.FB"),
                  patients);
    }
}

// The bar covers the whole run on a scale of 1000: the copy to 250, the scan to 750 (moving on
// every tenth identity and at the last row), the rebuild to 900, the check to 975, the sync to
// the end; then the idle window's empty bar.
TEST_F(BatchAndProgressTest, TheBarMovesThroughEveryPhaseAndNeverBack) {
    struct Case {
        int patients, tests;
        std::vector<int> scan;
    };
    const Case cases[] = {
        {1, 25, {750}}, // the counter never reaches a multiple of ten
        {25, 1, {450, 650, 750}},
        {5, 3, {750}},
        {10, 2, {725, 750}}, // both rows of the tenth patient
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.patients) + " patients");
        testing::TempFolder folder;
        testing::MakeArchive(folder / "Clinic", c.patients, c.tests);
        testing::RecordingHost host(folder / "Clinic");
        AnonymisationRun run(host, Settings());
        run.Execute();
        // The database's copy moves the bar as its bytes go over, up to the copy's share.
        const auto copied = std::find(host.Positions.begin(), host.Positions.end(), 250);
        ASSERT_NE(copied, host.Positions.end());
        const std::vector<int> copying(host.Positions.begin(), copied);
        ASSERT_FALSE(copying.empty());
        EXPECT_EQ(copying.front(), 0);
        EXPECT_EQ(std::adjacent_find(copying.begin(), copying.end(), std::greater_equal<>()),
                  copying.end());
        std::vector<int> expected = {250};
        expected.insert(expected.end(), c.scan.begin(), c.scan.end());
        expected.insert(expected.end(), {825, 900, 975, 1000, 0});
        EXPECT_EQ(std::vector<int>(copied, host.Positions.end()), expected);
    }
}

} // namespace
} // namespace kestrin
