/*
 * Runs one anonymisation of an archive folder from the command line. It reads the folder, an
 * optional new key file (`--key`), an optional earlier key (`--reuse-key`) and `--timings`, and
 * makes the folder absolute. Every key and archive check is done before the run starts. It then
 * builds a console host and an `AnonymisationRun` whose settings carry a callback that writes the
 * key. Problems map to exit statuses: 2 for usage, 1 for refused checks or an unwritten key, 3 for
 * a run that throws, and otherwise `ExitStatus` of the result. The copy's folder is printed on
 * standard output only for status 0 or 4.
 */
#include "cli/ConsoleHost.h"
#include "cli/EarlierKey.h"
#include "cli/IdentityKeyFile.h"
#include "cli/KeyFilePlace.h"
#include "engine/AnonymisationRun.h"
#include "engine/FolderChecks.h"
#include "engine/ProcessSetup.h"
#include "help/ProgramHelp.h"
#include "support/FileSystem.h"
#include "support/ProgramFolder.h"
#include "support/StandardStreams.h"
#include "text/ShownText.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <string_view>

namespace {

std::string HelpText() {
    return kestrin::help::UsageText(kestrin::help::ConsoleHelp());
}

// Converts to floating seconds, so 1500 ms gives 1.5, which `PrintTimings` shows as 1.500.
double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

void PrintTimings(const kestrin::RunTimings& t) {
    std::cerr << std::fixed << std::setprecision(3) << "timings: copy " << Seconds(t.Copy)
              << " s, open " << Seconds(t.Open) << " s, count " << Seconds(t.Count) << " s, scan "
              << Seconds(t.Scan) << " s (statements " << Seconds(t.PatientStatements)
              << " s, files " << Seconds(t.FileRewrites) << " s, wait " << Seconds(t.FilesWaited)
              << " s, commits " << Seconds(t.Commits) << " s), rebuild " << Seconds(t.Rebuild)
              << " s, check " << Seconds(t.Check) << " s, sync " << Seconds(t.Sync)
              << " s, patients " << t.Patients << ", tests " << t.TestsSelected << "\n";
}

// Every usage problem goes to the error stream, followed by the help, with status 2.
int Usage(const std::string& problem) {
    std::cerr << "kestrin-anonymise-cli: " << kestrin::ShownMessage(problem) << "\n" << HelpText();
    return 2;
}

int Run(int argc, char** argv) {
    std::string folder;
    std::string keyFile;
    std::string earlierKeyFile;
    bool timings = false;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // After "--", every argument is taken as the folder, so "-- -x" names a folder called
        // "-x".
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (!options || !arg.starts_with("-")) {
            // Only one folder may be given; a second positional argument is refused.
            if (!folder.empty()) {
                return Usage("unexpected argument " + std::string(arg));
            }
            folder = std::string(arg);
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            std::cout << HelpText();
            return 0;
        }
        if (arg == "--version") {
            return kestrin::PrintVersion(std::cout, kestrin::ProgramFolder());
        }
        if (arg == "--timings") {
            timings = true;
        } else if (arg == "--key" && i + 1 < argc && keyFile.empty()) {
            keyFile = argv[++i];
        } else if (arg == "--reuse-key" && i + 1 < argc && earlierKeyFile.empty()) {
            earlierKeyFile = argv[++i];
        } else {
            return Usage("unexpected argument " + std::string(arg));
        }
    }
    if (folder.empty()) {
        std::cerr << HelpText();
        return 2;
    }
    // The folder as the folder list would hold it: absolute, no trailing delimiter.
    folder = kestrin::ExcludeTrailingDelimiter(
        std::filesystem::absolute(folder).lexically_normal().string());
    // The earlier key only makes sense with a new key to write, so it is refused alone.
    if (!earlierKeyFile.empty() && keyFile.empty()) {
        return Usage("--reuse-key needs --key NEW: the new key that this run's copy belongs to");
    }
    kestrin::RunSettings settings{kestrin::ProgramFolder()};
    settings.KeepIdentityKey = !keyFile.empty();
    // Built before the `try` block so that both `ReadEarlierKey` and the write callback use the
    // same resolved place.
    const kestrin::KeyFilePlace keyPlace(keyFile);
    try {
        if (!earlierKeyFile.empty()) {
            settings.EarlierKey = kestrin::ReadEarlierKey(earlierKeyFile, keyPlace);
        }
        if (!keyFile.empty()) {
            if (const std::string refusal = keyPlace.Refusal(folder); !refusal.empty()) {
                return Usage(refusal);
            }
        }
        if (settings.EarlierKey) {
            // The earlier key is checked against a copy of the archive's database in a temporary
            // folder, by the engine: no temporary file may land inside the archive.
            if (const std::string real = kestrin::RealPath(folder); !real.empty()) {
                if (const std::string refusal = kestrin::CheckTemporaryFolders(real);
                    !refusal.empty()) {
                    std::cerr << "error: " << kestrin::ShownMessage(refusal) << "\n";
                    return 1;
                }
            }
            kestrin::CheckEarlierKeyAgainstArchive(*settings.EarlierKey, earlierKeyFile, folder,
                                                   settings.ProgramFolder +
                                                       kestrin::kServerLibrary);
        }
    } catch (const kestrin::KeyRefused& refused) {
        return Usage(refused.what());
    } catch (const std::exception& error) {
        std::cerr << "kestrin-anonymise-cli: the archive could not be read to check the earlier "
                     "key against it: "
                  << kestrin::ShownMessage(error.what()) << "\n";
        return 1;
    }

    kestrin::ConsoleHost host(folder, std::cerr, isatty(STDERR_FILENO) != 0);
    // Stays true when no key file was asked for, so only a failed write can change the exit
    // status.
    bool keyWritten = true;
    if (!keyFile.empty()) {
        // Captures `keyPlace`, `keyFile` and `keyWritten` by reference; all of them live in this
        // function past `run.Execute()`. The callback returns an empty string on success, else the
        // reason prefixed with the file's shown name.
        settings.WriteKey = [&](const std::vector<kestrin::IdentityKeyEntry>& entries) {
            const std::string reason = kestrin::WriteIdentityKey(keyPlace, entries);
            keyWritten = reason.empty();
            return keyWritten
                       ? reason
                       : "The key file could not be written: " + kestrin::ShownName(keyFile) +
                             ": " + reason;
        };
    }
    kestrin::AnonymisationRun run(host, settings);
    kestrin::RunResult result;
    try {
        result = run.Execute();
    } catch (const std::exception& error) {
        std::cerr << "kestrin-anonymise-cli: " << kestrin::ShownMessage(error.what()) << "\n";
        // Timings are printed even when the run threw, covering whatever steps it reached.
        if (timings) {
            PrintTimings(run.Timings());
        }
        return 3;
    }
    if (timings) {
        PrintTimings(run.Timings());
    }
    if (result.Outcome == kestrin::RunOutcome::Stopped) {
        // The window's box does not wait here: the console says it.
        host.ShowMessage(kestrin::MessageKind::Error, result.Message);
    }
    // A key that could not be written makes the run fail with status 1, whatever the run's own
    // outcome, and the copy's folder is not printed.
    if (!keyWritten) {
        return 1;
    }
    const int status = kestrin::ExitStatus(result);
    if (status == 0 || status == 4) {
        std::cout << kestrin::ShownName(result.CopyFolder) << "\n";
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Streams and signal handling are set up before anything can print or start a run.
    kestrin::SettleStandardStreams();
    kestrin::TakeStopSignals();
    kestrin::PrepareProcessForRuns(kestrin::ProgramFolder());
    // Its destructor runs after `Run` returns, on every return path.
    const kestrin::EngineShutdownGuard shutdown;
    return Run(argc, argv);
}
