/*
 * End-to-end checks run AnonymisationRun in-process on generated archives. A parameterised suite
 * covers the database's character set and on-disk structure. Each row must get a generated name
 * and a matching ID with personal columns cleared and test columns kept, its data file must be
 * rewritten as the oracle predicts, and the archive must stay unchanged. The stored names must be
 * gone from the copy's raw database bytes. Further tests pin the order of the progress log, turn
 * away a nested activation, name each copy from the clock, and check that a failed rebuild leaves
 * an incomplete copy and a report.
 */
#include "engine/Messages.h"
#include "tests/common/Downloads.h"
#include "tests/common/TestDataOracle.h"
#include "tests/engine/RunFixture.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using testing::DownloadRow;
using testing::ReadBytes;

std::string Text(const DownloadRow& row, const std::string& column) {
    // A null column reads as an empty string.
    return row.at(column).value_or("");
}

// The part of a name before any run of three equal bytes, which the engine's record compression
// would split; empty when too short to search for.
std::string SearchablePart(const std::string& name) {
    // The loop stops at the first run of three equal bytes. For example, "Walsh Ciaaara" has a run
    // at bytes 8 to 10, which leaves "Walsh Ci" (8 bytes).
    std::size_t end = name.size();
    for (std::size_t i = 2; i < name.size() && end == name.size(); ++i) {
        if (name[i] == name[i - 1] && name[i] == name[i - 2]) {
            end = i - 2;
        }
    }
    // Prefixes shorter than 6 bytes are dropped.
    return end >= 6 ? name.substr(0, end) : std::string();
}

struct ArchiveKind {
    const char* Name;
    bool Awkward;
    const char* CharacterSet; // the database's default
    int Structure = 12;       // 11: the clinic software's own engine, Firebird 2.5, wrote it
};

class EndToEndTest : public testing::RunFixture, public ::testing::WithParamInterface<ArchiveKind> {
protected:
    void ExpectNoStoredNameInTheDatabaseFile(const std::map<int, DownloadRow>& original);

    void RunAndVerify(const ArchiveKind& kind) {
        const bool awkward = kind.Awkward;
        const auto summary = testing::MakeArchive(Archive(), 40, 3, awkward, 4096,
                                                  kind.CharacterSet, kind.Structure);
        // The structure reads as "major.minor", so only its major part is compared with the
        // requested one.
        const std::string structure = testing::StructureOf(Archive() + "LogData.FB");
        EXPECT_TRUE(structure.starts_with(std::to_string(kind.Structure) + ".")) << structure;
        const auto before = testing::TreeFingerprint(Archive());
        // Runs inside the test process with the fixture's host, which records messages and log
        // entries.
        AnonymisationRun run(host_, Settings());
        const RunResult result = run.Execute();

        // A run reports exactly one message, either a warning or a success.
        ASSERT_EQ(host_.Messages.size(), 1u);
        if (awkward) {
            // The awkward archive keeps names where no row leads safely: a short file, a file
            // whose name climbs out of its folder, a missing one.
            EXPECT_EQ(host_.Messages[0].Kind, MessageKind::Warning);
            EXPECT_TRUE(host_.Messages[0].Text.starts_with(messages::kWarningFound))
                << host_.Messages[0].Text;
        } else {
            EXPECT_EQ(host_.Messages[0].Kind, MessageKind::Information);
            EXPECT_EQ(host_.Messages[0].Text, messages::kSuccess);
        }
        // The copy folder's name comes from the fixture clock's time, and the incomplete working
        // folder must be gone once the run finishes.
        EXPECT_EQ(result.CopyFolder + "/", Copy());
        EXPECT_FALSE(fs::exists(folder_ / "Clinic_Anonymous_20141008_153012_incomplete"));
        EXPECT_TRUE(fs::exists(folder_ / "Clinic_Anonymous_20141008_153012.report.txt"));
        EXPECT_EQ(testing::TreeFingerprint(Archive()), before) << "the selected archive changed";
        EXPECT_EQ(testing::StructureOf(Copy() + "LogData.FB"), structure) << "the copy's structure";

        const auto original = testing::ReadDownloads(Archive() + "LogData.FB");
        const auto anonymised = testing::ReadDownloads(Copy() + "LogData.FB");
        // Every archive row must survive, including those pending deletion.
        ASSERT_EQ(anonymised.size(), static_cast<std::size_t>(summary.Rows));

        // "Patient" followed by 1 and five digits. The ID must carry the same digits, so
        // Patient100042 pairs with ID100042.
        const std::regex generated("Patient(1[0-9]{5})");
        std::map<std::pair<std::string, std::string>, std::string> identityOf;
        std::set<std::string> identities;
        int filesChecked = 0;
        for (const auto& [key, before] : original) {
            const DownloadRow& after = anonymised.at(key);
            const auto originalFile = testing::TestDataFileOf(before, Archive());
            const auto copiedFile = testing::TestDataFileOf(before, Copy());
            // Both paths come from the original row's file name, so a data file exists in the copy
            // exactly when it exists in the archive.
            ASSERT_EQ(originalFile.has_value(), copiedFile.has_value()) << key;
            // Every row, those marked for deletion too.
            std::smatch number;
            const std::string name = Text(after, "PATIENTNAME");
            ASSERT_TRUE(std::regex_match(name, number, generated))
                << "row " << key << " kept " << name;
            EXPECT_EQ(Text(after, "PATIENTID"), "ID" + number[1].str());
            for (const char* cleared : {"FORENAME", "MOTHERSNAME", "NOTES"}) {
                EXPECT_EQ(Text(after, cleared), "") << cleared;
            }
            EXPECT_EQ(Text(after, "DATEOFBIRTH"), "30/12/1899 00:00:00");
            for (const char* kept :
                 {"TESTDATE", "TESTTYPE", "TESTTYPESUB", "DTAFILENAME", "PENDINGDELETE"}) {
                // Kept columns are compared as optionals, so a null must stay null.
                EXPECT_EQ(after.at(kept), before.at(kept)) << kept;
            }
            // One identity per stored name and ID (null reads as empty), none shared by two.
            const auto stored = std::pair(Text(before, "PATIENTNAME"), Text(before, "PATIENTID"));
            // The first sighting of a stored identity records its generated one; later rows with
            // the same stored identity must match it.
            const auto [entry, added] = identityOf.emplace(stored, name);
            EXPECT_EQ(entry->second, name);
            if (added) {
                // Checked only on first sighting, so repeated rows of one patient are not mistaken
                // for two patients sharing an identity.
                EXPECT_TRUE(identities.insert(name).second) << name << " given to two patients";
            }
            if (copiedFile) {
                ++filesChecked;
                // The copied file must equal the oracle's rewrite of the original file with the
                // row's new name and ID.
                EXPECT_EQ(ReadBytes(*copiedFile),
                          testing::ExpectedRewrite(ReadBytes(*originalFile), name,
                                                   Text(after, "PATIENTID")))
                    << *copiedFile;
            }
        }
        // Guards against a pass in which few data files were found to compare.
        EXPECT_GT(filesChecked, 100);
        ExpectNoStoredNameInTheDatabaseFile(original);
        // The first number, 100000, must have been given.
        EXPECT_EQ(identities.count("Patient100000"), 1u);
        // Every file the database names in no safe way is left as it was.
        for (const char* untouched : {"DPGfiles/escape.VekTE"}) {
            if (fs::exists(Archive() + untouched)) {
                EXPECT_EQ(ReadBytes(Copy() + untouched), ReadBytes(Archive() + untouched));
            }
        }
    }
};

// Searches the raw bytes of the database file, so a name left in free or old record space is also
// caught.
void EndToEndTest::ExpectNoStoredNameInTheDatabaseFile(const std::map<int, DownloadRow>& original) {
    std::set<std::string> names;
    for (const auto& [key, row] : original) {
        names.insert(Text(row, "PATIENTNAME"));
    }
    const std::string before = ReadBytes(Archive() + "LogData.FB");
    const std::string after = ReadBytes(Copy() + "LogData.FB");
    int searched = 0;
    for (const std::string& stored : names) {
        const std::string name = SearchablePart(stored);
        // Only names found verbatim in the original file are searched for, since compressed or
        // split names would never match; each one found must then be absent from the copy.
        if (!name.empty() && before.find(name) != std::string::npos) {
            ++searched;
            EXPECT_EQ(after.find(name), std::string::npos)
                << "\"" << name << "\" is still in the database file";
        }
    }
    // Requires more than 10 names to have been found, so the check cannot pass on nothing.
    EXPECT_GT(searched, 10);
}

TEST_P(EndToEndTest, EveryLivePatientAnonymisedAndTheOriginalUnchanged) {
    RunAndVerify(GetParam());
}

// A clinic's database may have a character set of its own, whose module the engine must find.
INSTANTIATE_TEST_SUITE_P(Archives, EndToEndTest,
                         ::testing::Values(ArchiveKind{"Plain", false, "NONE"},
                                           ArchiveKind{"Awkward", true, "NONE"},
                                           ArchiveKind{"AwkwardInWin1252", true, "WIN1252"},
                                           ArchiveKind{"AwkwardInUtf8", true, "UTF8"}),
                         [](const auto& info) { return info.param.Name; });

#if KESTRIN_HAS_FIREBIRD25
// The clinic software's own engine wrote structure 11, which the copy keeps.
INSTANTIATE_TEST_SUITE_P(ArchivesOfStructure11, EndToEndTest,
                         ::testing::Values(ArchiveKind{"Plain", false, "NONE", 11},
                                           ArchiveKind{"Awkward", true, "NONE", 11},
                                           ArchiveKind{"AwkwardInWin1252", true, "WIN1252", 11},
                                           ArchiveKind{"AwkwardInUtf8", true, "UTF8", 11}),
                         [](const auto& info) { return info.param.Name; });
#endif

TEST_F(EndToEndTest, TheBusyStateIsShownAndUndoneInOrder) {
    testing::MakeArchive(Archive(), 3, 2);
    AnonymisationRun run(host_, Settings());
    run.Execute();
    // The first five log entries: the bar's maximum, the bar reset, the controls disabled, then
    // the copying status and phase.
    const std::vector<std::string> start(host_.Log.begin(), host_.Log.begin() + 5);
    EXPECT_EQ(start, (std::vector<std::string>{"max:1000", "pos:0", "enabled:0",
                                               std::string("status:") + messages::kStatusCopying,
                                               "phase:Copying"}));
    // The database's copy moves the bar up to the copy's share; then the scan begins.
    const auto copied = std::find(host_.Log.begin(), host_.Log.end(), "pos:250");
    ASSERT_NE(copied, host_.Log.end());
    const std::vector<std::string> scan(copied + 1, copied + 4);
    EXPECT_EQ(scan, (std::vector<std::string>{std::string("status:") + messages::kStatusAnonymising,
                                              "phase:Anonymising", "pos:750"}));
    // The last four entries: success is reported, the controls are re-enabled, and the bar and
    // status are reset.
    const std::vector<std::string> end(host_.Log.end() - 4, host_.Log.end());
    EXPECT_EQ(end,
              (std::vector<std::string>{"info:" + std::string(messages::kSuccess), "enabled:1",
                                        "pos:0", std::string("status:") + messages::kStatusIdle}));
}

TEST_F(EndToEndTest, ASecondActivationDuringARunIsTurnedAwaySilently) {
    testing::MakeArchive(Archive(), 12, 1);
    AnonymisationRun run(host_, Settings());
    int nested = 0;
    // Every progress callback activates the run again from inside itself. While running, the
    // nested call must add no message.
    host_.OnProgress = [&] {
        ++nested;
        EXPECT_TRUE(run.Running());
        const std::size_t messages = host_.Messages.size();
        run.Execute();
        EXPECT_EQ(host_.Messages.size(), messages);
    };
    run.Execute();
    // More than two callbacks, so the nested call was tried several times.
    EXPECT_GT(nested, 2);
    ASSERT_EQ(host_.Messages.size(), 1u);
    EXPECT_EQ(host_.Messages[0].Text, messages::kSuccess);
    EXPECT_FALSE(run.Running());
}

TEST_F(EndToEndTest, EachRunMakesItsOwnCopyFolderFromTheClock) {
    testing::MakeArchive(Archive(), 2);
    RunSettings later = Settings();
    // One second after the fixture clock, so the second copy gets its own folder while Copy()
    // still names the first.
    later.Clock = [] { return EncodeDateTime({2014, 10, 8, 15, 30, 13, 0}); };
    AnonymisationRun first(host_, Settings());
    first.Execute();
    AnonymisationRun second(host_, later);
    const RunResult result = second.Execute();
    ASSERT_EQ(host_.Messages.size(), 2u);
    EXPECT_EQ(host_.Messages[0].Text, messages::kSuccess);
    EXPECT_EQ(host_.Messages[1].Text, messages::kSuccess);
    EXPECT_TRUE(fs::is_directory(Copy()));
    EXPECT_EQ(result.CopyFolder, folder_ / "Clinic_Anonymous_20141008_153013");
    EXPECT_TRUE(fs::exists(result.CopyFolder + "/LogData.FB"));
}

TEST_F(EndToEndTest, FilesNamedLikeTheRebuildsOwnAreCopiedAsTheyAre) {
    testing::MakeArchive(Archive(), 5, 2);
    // Names resembling the rebuild's own files; the run must copy them unchanged rather than
    // treating them as its own.
    const std::vector<std::string> names = {"LogData.rebuilt.FB", "LogData.rebuilt.FB.fbk",
                                            "LogData.rebuilt2.FB.fbk"};
    for (const std::string& name : names) {
        testing::WriteBytes(Archive() + name, "the clinic's own " + name);
    }
    AnonymisationRun run(host_, Settings());
    const RunResult result = run.Execute();
    ASSERT_EQ(result.Outcome, RunOutcome::Finished) << result.Message;
    for (const std::string& name : names) {
        EXPECT_EQ(ReadBytes(result.CopyFolder + "/" + name), "the clinic's own " + name) << name;
    }
    // Nothing the rebuild would name next may be left in the copy.
    EXPECT_FALSE(fs::exists(result.CopyFolder + "/LogData.rebuilt3.FB"));
}

TEST_F(EndToEndTest, AFailedRebuildEscapesAndLeavesAnUnfinishedCopy) {
    testing::MakeArchive(Archive(), 5, 2);
    const std::string work = folder_ / "Clinic_Anonymous_20141008_153012_incomplete/";
    RunSettings settings = Settings();
    // Something in the way of the rebuilt file, put there once the backup is written.
    settings.Checkpoint = [&](RunPoint point) {
        if (point == RunPoint::BackupWritten) {
            fs::create_directories(work + "LogData.rebuilt.FB");
            testing::WriteBytes(work + "LogData.rebuilt.FB/in-the-way", "x");
        }
    };
    AnonymisationRun run(host_, settings);
    // The failure escapes as an exception, but the run still clears its busy state and re-enables
    // the controls.
    EXPECT_THROW(run.Execute(), std::exception);
    EXPECT_TRUE(host_.Messages.empty()) << "success was told";
    EXPECT_FALSE(run.Running());
    EXPECT_TRUE(host_.ControlsEnabled);
    EXPECT_FALSE(fs::exists(Copy())) << "an unfinished copy took the final name";
    // Rows in the working copy were already anonymised before the rebuild failed.
    for (const auto& [key, row] : testing::ReadDownloads(work + "LogData.FB")) {
        EXPECT_TRUE(Text(row, "PATIENTNAME").starts_with("Patient")) << key;
    }
    EXPECT_FALSE(fs::exists(work + "LogData.rebuilt.FB.fbk"));
    const std::string report = ReadBytes(folder_ / "Clinic_Anonymous_20141008_153012.report.txt");
    // The report still gets the final name and records the incomplete outcome.
    EXPECT_NE(report.find("Outcome: incomplete"), std::string::npos) << report;
}

} // namespace
} // namespace kestrin
