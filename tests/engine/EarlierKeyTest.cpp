/*
 * Checks how the console front end reuses an earlier key. Each test builds archives by hand, or
 * with the shared archive maker, and runs the program once to write a key. It then runs the
 * program again with --reuse-key, comparing the two copies by joining each copy's Downloads rows
 * to the archive's rows on their keys. IdentitiesOf and ExpectedKey derive what the key and the
 * copy must hold from the two databases alone, so no expected value is written out twice. A last
 * test feeds refused keys and checks the exit code and the message, and that no file, copy or
 * private database is left behind.
 */
#include "tests/common/Console.h"
#include "tests/common/Downloads.h"
#include "tests/common/TestDataOracle.h"
#include "tests/engine/RunFixture.h"

#include <filesystem>
#include <map>
#include <set>
#include <tuple>

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

// The first line every key file must start with; ExpectedKey starts its text with it, and several
// refused cases hold only this heading.
const std::string kHeading = "Generated name,Generated ID,Original name,Original ID,Rows\r\n";

// A row of Downloads: its key, the stored name and ID.
using StoredTest = std::tuple<int, std::string, std::string>;

// Archives made by hand in one temporary folder; the console front end runs on them.
class EarlierKeyTest : public testing::RunFixture {
protected:
    // Both folder names keep their trailing slash so that file names can be appended directly; Run
    // strips it again before passing the path.
    std::string January() const { return folder_ / "January/"; }
    std::string June() const { return folder_ / "June/"; }

    // Each test has its data file in DTAfiles, its block naming the stored patient.
    static void MakeArchive(const std::string& folder, const std::vector<StoredTest>& tests) {
        // The table's creation comes first, followed by one insert per test, and the database is
        // then written in one step.
        std::vector<std::string> statements = {testing::CreateDownloads()};
        for (const auto& [key, name, id] : tests) {
            // The data file's name comes from the row's key, so each row names a file of its own:
            // key 3 gives t3.
            const std::string file = "t" + std::to_string(key);
            // Every column except the key, name, ID and file holds the same fixed value in every
            // row, so only the name and ID tell patients apart.
            statements.push_back("INSERT INTO Downloads VALUES (" + std::to_string(key) + ", '" +
                                 name + "', '" + id +
                                 "', 'Fore', 'Mother', 'Notes', '1970-01-02', "
                                 "'F', 'TEQ', NULL, '" +
                                 file + ".dta')");
            // The block written into the data file carries the same name and ID as the row, which
            // is what IdentitiesOf later expects to find rewritten in the copy.
            testing::WriteTestDataFile(folder + "DTAfiles/" + file + ".VekTE", name, id);
        }
        testing::CreateArchiveDatabase(folder + "LogData.FB", statements);
    }

    // Three patients in four rows: Murphy Aoife appears under keys 1 and 4 with the same ID.
    void MakeJanuary() {
        MakeArchive(January(), {{1, "Murphy Aoife", "K0001"},
                                {2, "Byrne Sean", "K0002"},
                                {3, "Walsh Ciara", "K0003"},
                                {4, "Murphy Aoife", "K0001"}});
    }

    // January's tests and newer ones: Walsh Ciara again under another ID, a patient stored with a
    // generated name above January's numbers, one with a generated ID in other letter case, and
    // one name under two IDs whose rows the scan may meet in any order.
    void MakeJune() {
        // Keys 1 to 4 repeat January's rows exactly, so joining on the key compares the same
        // patients across both runs.
        MakeArchive(June(), {{1, "Murphy Aoife", "K0001"},
                             {2, "Byrne Sean", "K0002"},
                             {3, "Walsh Ciara", "K0003"},
                             {4, "Murphy Aoife", "K0001"},
                             {5, "Murphy Aoife", "K0001"},
                             {6, "Walsh Ciara", "K0009"},
                             {7, "Nolan Orla", "K0005"},
                             {8, "Patient100003", "K0007"},
                             {9, "Kenny Pat", "id100009"},
                             {10, "Kelly Ann", "K0011"},
                             {11, "Kelly Ann", "K0012"},
                             {12, "Kelly Ann", "K0011"}});
    }

    // The archive is passed without its trailing slash ("/x/June/" becomes "/x/June"). TMPDIR
    // points at scratch_ so the tests can check that the run's private database copy was removed.
    testing::ProgramRun Run(std::vector<std::string> arguments, const std::string& archive) {
        arguments.push_back(archive.substr(0, archive.size() - 1));
        return testing::RunProgram({.Arguments = arguments, .Environment = {{"TMPDIR", scratch_}}},
                                   folder_.Path());
    }

    // The program prints the copy folder followed by one newline character; that character is
    // replaced with a slash. Empty output, as in a failed run, yields "", which the tests assert
    // against.
    static std::string CopyOf(const testing::ProgramRun& run) {
        return run.Output.empty() ? "" : run.Output.substr(0, run.Output.size() - 1) + "/";
    }

    // Stored name and ID -> generated name and ID in the copy, joined by the rows' keys; every
    // test data file of the copy must carry its row's identity.
    static std::map<std::string, std::string> IdentitiesOf(const std::string& archive,
                                                           const std::string& copy) {
        // The archive's rows are read only so that each row of the copy can be matched back to its
        // stored name and ID by key; at() throws if the copy holds a key the archive lacks.
        const auto original = testing::ReadDownloads(archive + "LogData.FB");
        std::map<std::string, std::string> identities;
        for (const auto& [key, row] : testing::ReadDownloads(copy + "LogData.FB")) {
            const std::string generated = *row.at("PATIENTNAME") + "," + *row.at("PATIENTID");
            const std::string stored =
                *original.at(key).at("PATIENTNAME") + "," + *original.at(key).at("PATIENTID");
            // emplace keeps the first generated identity recorded for a stored one, so a later row
            // mapped differently fails here. For example, Murphy Aoife under keys 1 and 4 must
            // both map to Patient100001,ID100001.
            const auto [entry, added] = identities.emplace(stored, generated);
            EXPECT_EQ(entry->second, generated) << stored << " has two identities";
            const auto file = testing::TestDataFileOf(row, copy);
            EXPECT_TRUE(file) << key;
            // The block is read only when the file was found, so a missing file is reported once
            // by the check above rather than being dereferenced.
            const auto block = file ? testing::ReadBlockIdentity(*file) : std::nullopt;
            EXPECT_TRUE(block && block->Name + "," + block->Id == generated) << key;
        }
        return identities;
    }

    // The key a run must write, from the two databases alone, in order of generated name.
    static std::string ExpectedKey(const std::string& archive, const std::string& copy) {
        const auto original = testing::ReadDownloads(archive + "LogData.FB");
        // Keyed by generated identity, so std::map sorts the lines by generated name. Each value
        // holds the stored identity and the number of rows; for example, January's Murphy Aoife
        // counts 2.
        std::map<std::string, std::pair<std::string, int>> lines;
        for (const auto& [key, row] : testing::ReadDownloads(copy + "LogData.FB")) {
            auto& line = lines[*row.at("PATIENTNAME") + "," + *row.at("PATIENTID")];
            // Overwritten for every row. Because IdentitiesOf requires one stored identity per
            // generated one, the last write equals the first.
            line.first =
                *original.at(key).at("PATIENTNAME") + "," + *original.at(key).at("PATIENTID");
            ++line.second;
        }
        std::string text = kHeading;
        for (const auto& [generated, stored] : lines) {
            // Lines end in CRLF, like the heading.
            text += generated + "," + stored.first + "," + std::to_string(stored.second) + "\r\n";
        }
        return text;
    }

    // Splits only at '\n', so each line keeps its '\r' and CRLF lines compare exactly. A multiset
    // ignores order but still counts duplicate lines. A final newline adds no empty entry, because
    // at then reaches the size.
    static std::multiset<std::string> SortedLines(const std::string& text) {
        std::multiset<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            lines.insert(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        return lines;
    }

    std::size_t Copies() const {
        const testing::CopiesBeside copies = testing::CopiesIn(folder_.Path());
        // Counts copy folders and report files beside the archives, so a refused run that still
        // wrote either one is caught.
        return copies.Folders() + copies.Reports.size();
    }

    // The system's temporary folder of the runs.
    std::string scratch_ = [this] {
        // The base fixture is built first, so folder_ exists when this initialiser runs and
        // creates the tmp folder.
        fs::create_directories(folder_ / "tmp");
        return folder_ / "tmp";
    }();
};

TEST_F(EarlierKeyTest, SharedPatientsKeepTheirIdentityAndNewOnesAreNumberedAboveTheEarlierKey) {
    MakeJanuary();
    MakeJune();
    const std::string january = folder_ / "january.csv";
    const std::string june = folder_ / "june.csv";
    // The first run writes January's key, against which the second run is measured.
    const testing::ProgramRun first = Run({"--key", january}, January());
    ASSERT_EQ(first.ExitCode(), 0) << first.Errors;
    // Fingerprints are taken after the first run, so only changes made by the second run are
    // caught.
    const auto januaryBefore = testing::TreeFingerprint(January());
    const auto juneBefore = testing::TreeFingerprint(June());
    const std::string januaryKey = ReadBytes(january);

    // The second run reads January's key and writes June's key to a separate file.
    const testing::ProgramRun second = Run({"--reuse-key", january, "--key", june}, June());
    ASSERT_EQ(second.ExitCode(), 0) << second.Errors;
    // Before the tests' own reading, which opens the databases with the engine.
    EXPECT_TRUE(testing::TreeFingerprint(January()) == januaryBefore);
    EXPECT_TRUE(testing::TreeFingerprint(June()) == juneBefore);
    // The reused key file must stay byte for byte as the first run left it.
    EXPECT_EQ(ReadBytes(january), januaryKey);
    const auto before = IdentitiesOf(January(), CopyOf(first));
    const auto after = IdentitiesOf(June(), CopyOf(second));
    // Murphy Aoife's number fixes January's numbering, against which the shared patients are then
    // compared.
    EXPECT_EQ(before.at("Murphy Aoife,K0001"), "Patient100001,ID100001");
    for (const char* shared : {"Murphy Aoife,K0001", "Byrne Sean,K0002"}) {
        EXPECT_EQ(after.at(shared), before.at(shared)) << shared;
    }
    // In scan order above 100002, skipping what June holds: Patient100003 and (as id100009)
    // ID100009; the two Kelly Ann in either order.
    EXPECT_EQ(std::set<std::string>({after.at("Kelly Ann,K0011"), after.at("Kelly Ann,K0012")}),
              std::set<std::string>({"Patient100004,ID100004", "Patient100005,ID100005"}));
    // Tracing the numbers: the two Kelly Ann rows take 100004 and 100005, Kenny Pat 100006, Nolan
    // Orla 100007, the patient stored as Patient100003 takes 100008, 100009 is skipped because
    // June holds id100009, and Walsh Ciara under K0009 takes 100010.
    EXPECT_EQ(after.at("Kenny Pat,id100009"), "Patient100006,ID100006");
    EXPECT_EQ(after.at("Nolan Orla,K0005"), "Patient100007,ID100007");
    EXPECT_EQ(after.at("Patient100003,K0007"), "Patient100008,ID100008");
    EXPECT_EQ(after.at("Walsh Ciara,K0009"), "Patient100010,ID100010");
    // The identity is the name and the ID together, so Walsh Ciara under K0003 keeps her earlier
    // identity while the same name under K0009 gets a new one.
    EXPECT_EQ(after.at("Walsh Ciara,K0003"), before.at("Walsh Ciara,K0003"));

    // Compared as line sets, so the order in which the program writes the lines does not matter.
    EXPECT_EQ(SortedLines(ReadBytes(june)), SortedLines(ExpectedKey(June(), CopyOf(second))));
    const std::string report =
        ReadBytes(CopyOf(second).substr(0, CopyOf(second).size() - 1) + ".report.txt");
    // 9 patients are 3 shared plus 6 new. The range 100004 to 100010 spans seven numbers for six
    // patients because 100009 is skipped.
    EXPECT_NE(report.find("Patients: 9\nPatients with their identity from the earlier key: 3\n"
                          "Patients with a new identity: 6\nNumbers used: 100004 to 100010\n"),
              std::string::npos)
        << report;
    EXPECT_TRUE(fs::is_empty(scratch_)) << "the private copy of the database was left";
}

TEST_F(EarlierKeyTest, TheSameArchiveAgainGivesTheSameCopyAndTheSameKey) {
    // Two runs on the same archive, the second reusing the first run's key, must produce identical
    // identities and an identical key.
    testing::MakeArchive(Archive(), 30, 2, true); // quotes, code-page letters, nulls, ...
    const std::string earlier = folder_ / "earlier.csv";
    const std::string later = folder_ / "later.csv";
    const testing::ProgramRun first = Run({"--key", earlier}, Archive());
    ASSERT_NE(CopyOf(first), "") << first.Errors;
    // The second copy would take the same name within the same second.
    fs::rename(CopyOf(first), folder_ / "first");
    fs::rename(CopyOf(first).substr(0, CopyOf(first).size() - 1) + ".report.txt",
               folder_ / "first.report.txt");
    const testing::ProgramRun second = Run({"--reuse-key", earlier, "--key", later}, Archive());
    ASSERT_NE(CopyOf(second), "") << second.Errors;

    const auto before = testing::ReadDownloads(folder_ / "first/LogData.FB");
    const auto after = testing::ReadDownloads(CopyOf(second) + "LogData.FB");
    // Equal sizes together with at() on every key of the first copy mean that both copies hold the
    // same set of keys.
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [key, row] : before) {
        EXPECT_EQ(after.at(key).at("PATIENTNAME"), row.at("PATIENTNAME")) << key;
        EXPECT_EQ(after.at(key).at("PATIENTID"), row.at("PATIENTID")) << key;
    }
    // A key rebuilt entirely from reused lines must match the earlier key byte for byte.
    EXPECT_EQ(ReadBytes(later), ReadBytes(earlier));
    const std::string report =
        ReadBytes(CopyOf(second).substr(0, CopyOf(second).size() - 1) + ".report.txt");
    // Every patient came from the earlier key, so no number was consumed.
    EXPECT_NE(report.find("Patients with a new identity: 0\nNumbers used: none\n"),
              std::string::npos)
        << report;
}

TEST_F(EarlierKeyTest, AKeyThatCannotBeGivenBackIsAUsageErrorBeforeAnythingIsCopied) {
    MakeJune();
    const std::string old = folder_ / "old.csv";
    const std::string fresh = folder_ / "new.csv";
    // Reusable tails of key lines: a stored name, ID and row count, each ending in CRLF.
    const std::string murphy = "Murphy Aoife,K0001,2\r\n";
    const std::string byrne = "Byrne Sean,K0002,1\r\n";
    // An empty Key with Arguments given means no file is written; an empty Key with empty
    // Arguments means an empty file is written.
    struct Case {
        std::string Key; // none: no file
        std::vector<std::string> Arguments;
        std::string Message;
    };
    const std::vector<Case> cases = {
        {kHeading, {"--reuse-key", old}, "--reuse-key needs --key"},
        {kHeading, {"--reuse-key", old, "--key", old}, "another file than the earlier key"},
        {kHeading, {"--reuse-key", folder_ / "./old.csv", "--key", old}, "another file"},
        {"", {"--reuse-key", folder_ / "none.csv", "--key", fresh}, "cannot be read: No such"},
        {"", {"--reuse-key", folder_.Path(), "--key", fresh}, "not a regular file"},
        {"Name,ID\r\n", {}, "line 1: not the heading"},
        {"", {}, "line 1: not the heading"},
        {kHeading + "Patient100000,ID100000,Murphy Aoife,K0001\r\n", {}, "line 2: 4 columns"},
        {kHeading + "Patient100000,ID100001," + murphy, {}, "line 2: the generated name and ID"},
        {kHeading + "Patient0100000,ID0100000," + murphy, {}, "line 2: the generated name"},
        {kHeading + "Murphy Aoife,K0001,Patient100000,ID100000,2\r\n", {}, "line 2: the gener"},
        {kHeading + "Patient100000,ID100000," + murphy + "Patient100000,ID100000," + byrne,
         {},
         "line 3: the generated identity of line 2 is given a second time"},
        {kHeading + "Patient100000,ID100000," + murphy + "Patient100001,ID100001," + murphy,
         {},
         "line 3: the patient of line 2 is given a second identity"},
        {kHeading + "Patient100000,ID100000,\"Murphy\r\nAoife\",K0001,1\r\nPatient100001\r\n",
         {},
         "line 4: 1 columns"},
        {kHeading + "Patient100000,ID100000,\"Murphy Aoife,K0001,2\r\n",
         {},
         "line 2: a quoted field is not closed"},
        {kHeading + "Patient100000,ID100000,M\xFCrphy,K0001,1\r\n", {}, "line 2: the original"},
        {kHeading + "Patient100000,ID100000," + byrne + "Patient100003,ID100003," + murphy,
         {},
         "line 3: the archive already holds this generated identity for another patient"},
        {kHeading + "Patient100009,ID100009," + murphy, {}, "line 2: the archive already holds"},
    };
    for (const Case& c : cases) {
        // Each case starts without old, so a file left by an earlier case cannot be mistaken for
        // this case's key.
        fs::remove(old);
        if (!c.Key.empty() || c.Arguments.empty()) {
            WriteBytes(old, c.Key);
        }
        // Cases without arguments use the plain pairing of reusing old and writing fresh.
        const std::vector<std::string> arguments =
            c.Arguments.empty() ? std::vector<std::string>{"--reuse-key", old, "--key", fresh}
                                : c.Arguments;
        const testing::ProgramRun run = Run(arguments, June());
        // Exit code 2 is the usage error; refusals are checked before any copy is made.
        EXPECT_EQ(run.ExitCode(), 2) << c.Message << "\n" << run.Errors;
        EXPECT_NE(run.Errors.find(c.Message), std::string::npos) << run.Errors;
        // The errors must not echo any patient value taken from the key.
        for (const char* value : {"Murphy", "K0001", "Byrne", "Patient100003,"}) {
            EXPECT_EQ(run.Errors.find(value), std::string::npos) << value << " shown";
        }
        EXPECT_FALSE(fs::exists(fresh)) << c.Message;
        // old exists exactly when this loop wrote it, so the program neither creates nor removes
        // the earlier key.
        EXPECT_EQ(fs::exists(old), !c.Key.empty() || c.Arguments.empty()) << c.Message;
        if (fs::exists(old)) {
            EXPECT_EQ(ReadBytes(old), c.Key) << "the earlier key was written";
        }
    }
    EXPECT_EQ(Copies(), 0u) << "a refused key still let a copy be made";
    EXPECT_TRUE(fs::is_empty(scratch_)) << "the private copy of the database was left";

    // The patient the archive stores under a generated name may keep it.
    WriteBytes(old, kHeading + "Patient100003,ID100003,Patient100003,K0007,1\r\n");
    const testing::ProgramRun run = Run({"--reuse-key", old, "--key", fresh}, June());
    EXPECT_EQ(run.ExitCode(), 0) << run.Errors;
    EXPECT_EQ(IdentitiesOf(June(), CopyOf(run)).at("Patient100003,K0007"),
              "Patient100003,ID100003");
}

} // namespace
} // namespace kestrin
