#include "engine/Messages.h"
#include "tests/common/Archive.h"
#include "tests/common/Console.h"
#include "tests/engine/RunFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::WriteBytes;

// The header page as Firebird writes it: the structure's major version, with Firebird's flag,
// at byte 18, its minor version at 62 before structure 12 and at 64 from 12 on.
void StampStructure(const std::string& database, int major, int minor) {
    std::string bytes = ReadBytes(database);
    const auto word = [&](std::size_t at, int value) {
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
    };
    word(18, 0x8000 | major);
    word(major < 12 ? 62 : 64, minor);
    WriteBytes(database, bytes);
}

// What stands beside the archive folder but the archive itself.
std::vector<std::string> Beside(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() != "Clinic" && entry.path().filename() != "mounts") {
            names.push_back(entry.path().filename().string());
        }
    }
    return names;
}

// The release of the installed package, as Debian's package database knows it ("3.0.12"):
// none of the program's code reads it.
std::string InstalledRelease(const std::string& package) {
    const testing::TempFolder scratch;
    const testing::ProgramRun query = testing::RunProgram(
        {.Program = "/usr/bin/dpkg-query", .Arguments = {"-W", "-f=${Version}", package}},
        scratch / "");
    std::smatch match;
    return std::regex_search(query.Output, match, std::regex(R"(^\d+\.\d+\.\d+)")) ? match.str()
                                                                                   : std::string();
}

class EngineChoiceTest : public testing::RunFixture {};

// Refused before anything is copied, with the version found and what would open it; the archive
// stays as it was.
TEST_F(EngineChoiceTest, AStructureNoEngineHereOpensIsRefusedBeforeTheCopy) {
    const struct {
        int Major, Minor;
        const char* Says;
    } cases[] = {
        {9, 0, "on-disk structure 9.0, written by InterBase, which no engine of this program"},
        {10, 1,
         "on-disk structure 10.1, written by Firebird 1.0 to 2.1. This program's Firebird "
         "2.5 engine would write the copy as structure 11.2"},
        {11, 1, "on-disk structure 11.1, written by Firebird 1.0 to 2.1."},
        {13, 1, "on-disk structure 13.1, written by Firebird 5.0, which no Debian package"},
        {14, 0, "on-disk structure 14.0, written by an engine this program does not know"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Says);
        fs::remove_all(Archive());
        testing::MakeArchive(Archive(), 2, 1);
        StampStructure(Archive() + "LogData.FB", c.Major, c.Minor);
        const auto before = testing::TreeFingerprint(Archive());
        const testing::ProgramRun run =
            testing::RunProgram({.Arguments = {ArchivePath()}}, folder_ / "");
        EXPECT_EQ(run.ExitCode(), 1) << run.Errors;
        EXPECT_NE(run.Errors.find(c.Says), std::string::npos) << run.Errors;
        EXPECT_EQ(testing::TreeFingerprint(Archive()), before);
        fs::remove(folder_ / "stdout");
        fs::remove(folder_ / "stderr");
        EXPECT_TRUE(Beside(folder_.Path()).empty()) << "something was made beside the archive";
    }
}

// Firebird 2.5's engine would take what stands before a ':' for a server's name: such a path is
// refused before anything is copied, and nothing reaches the network.
#if KESTRIN_HAS_FIREBIRD25
TEST_F(EngineChoiceTest, AnArchiveOfStructure11WhosePathHoldsAColonIsRefused) {
    const std::string archive = folder_ / "Clinic:2/";
    testing::MakeArchive(folder_ / "Plain/", 2, 1, false, 4096, "NONE", 11);
    fs::rename(folder_ / "Plain", folder_ / "Clinic:2");
    const auto before = testing::TreeFingerprint(archive);
    const testing::ProgramRun run =
        testing::RunProgram({.Arguments = {folder_ / "Clinic:2"}}, folder_ / "");
    EXPECT_EQ(run.ExitCode(), 1) << run.Errors;
    EXPECT_NE(run.Errors.find(std::string("error: ") + messages::kColonInPath + "\n" + archive +
                              "LogData.FB\n"),
              std::string::npos)
        << run.Errors;
    EXPECT_EQ(testing::TreeFingerprint(archive), before);
    for (const auto& entry : fs::directory_iterator(folder_.Path())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("Clinic:2_Anonymous"))
            << "a copy was made";
    }
}
#endif

// --version names each engine and whether it loads, as the system's packages say it should.
TEST_F(EngineChoiceTest, VersionSaysWhichEnginesLoad) {
    const std::string firebird3 = InstalledRelease("firebird3.0-server-core");
    ASSERT_FALSE(firebird3.empty()) << "firebird3.0-server-core is not installed";
    const std::string firebird4 = InstalledRelease("firebird4.0-server-core");
    for (const char* program :
         {"kestrin-anonymise-cli", "kestrin-sample-archive", "kestrin-anonymise"}) {
        SCOPED_TRACE(program);
        if (!fs::exists(std::string(KESTRIN_APP_DIR) + program)) {
            continue; // the window, in a build without it
        }
        const testing::ProgramRun run = testing::RunProgram(
            {.Program = std::string(KESTRIN_APP_DIR) + program, .Arguments = {"--version"}},
            folder_ / "");
        EXPECT_EQ(run.ExitCode(), 0) << run.Errors;
        const std::string firebird4Line =
            firebird4.empty() ? "Database engine: Firebird 4.0 (does not load: install the package "
                                "firebird4.0-server-core), for archives of on-disk structure 13\n"
                              : "Database engine: Firebird " + firebird4 +
                                    " (loads), for archives of on-disk structure 13\n";
        EXPECT_TRUE(run.Output.starts_with("1.0.0.0\nDatabase engine: Firebird " + firebird3 +
                                           " (loads), for archives of on-disk structure 12\n" +
                                           firebird4Line))
            << run.Output;
        // Built with the program where its source was at hand.
        const std::string firebird25Line =
            KESTRIN_HAS_FIREBIRD25
                ? "Database engine: Firebird 2.5.9 (loads), for archives of "
                  "on-disk structure 11.2\n"
                : "Database engine: Firebird 2.5 (does not load: see the README), "
                  "for archives of on-disk structure 11.2\n  Firebird 2.5's "
                  "engine is not in the program folder";
        EXPECT_NE(run.Output.find(firebird25Line), std::string::npos) << run.Output;
    }
}

// A program folder whose list of engines leads nowhere: the run names the package and copies
// nothing, and --version fails, so that the README's check step catches it.
TEST_F(EngineChoiceTest, AnEngineThatDoesNotLoadIsNamedWithItsPackageAndNothingIsCopied) {
    testing::MakeArchive(Archive(), 2, 1);
    const fs::path built = KESTRIN_APP_DIR;
    const fs::path program = folder_ / "program";
    fs::create_directories(program / "bin");
    fs::copy_file(built / "kestrin-anonymise-cli", program / "kestrin-anonymise-cli");
    for (const char* file : {"bin/libfbembed.so", "bin/intl", "bin/firebird.conf"}) {
        fs::copy(built / file, program / file, fs::copy_options::copy_symlinks);
    }
    WriteBytes(program / "bin/plugins.conf",
               "Plugin = Engine12 {\n\tModule = " + (folder_ / "nowhere/libEngine12.so") + "\n}\n");
    const auto before = testing::TreeFingerprint(Archive());
    const std::string cli = program / "kestrin-anonymise-cli";
    const testing::ProgramRun run =
        testing::RunProgram({.Program = cli, .Arguments = {ArchivePath()}}, folder_ / "");
    EXPECT_EQ(run.ExitCode(), 1) << run.Errors;
    EXPECT_NE(run.Errors.find("error: The database engine that opens this archive cannot be "
                              "loaded: on-disk structure 12.0 needs Firebird 3.0 (does not load: "
                              "install the package firebird3.0-server-core)\n"),
              std::string::npos)
        << run.Errors;
    EXPECT_EQ(testing::TreeFingerprint(Archive()), before);
    const testing::ProgramRun version =
        testing::RunProgram({.Program = cli, .Arguments = {"--version"}}, folder_ / "");
    EXPECT_EQ(version.ExitCode(), 1);
    EXPECT_NE(version.Output.find("Firebird 3.0 (does not load: install the package "
                                  "firebird3.0-server-core)"),
              std::string::npos)
        << version.Output;
    fs::remove_all(program);
    fs::remove(folder_ / "stdout");
    fs::remove(folder_ / "stderr");
    EXPECT_TRUE(Beside(folder_.Path()).empty()) << "something was made beside the archive";
}

} // namespace
} // namespace kestrin
