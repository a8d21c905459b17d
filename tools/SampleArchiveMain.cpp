/*
 * Command-line entry point that turns options into SampleArchiveOptions, calls MakeSampleArchive
 * and prints the summary counts. Parsing and building sit in separate try blocks, so a bad
 * argument returns 2 with the help text, while a failure during building returns 1 with only the
 * message. The engine is prepared and its shutdown guard set before any argument is read, so
 * --version also runs with them in place.
 */
#include "engine/ProcessSetup.h"
#include "help/ProgramHelp.h"
#include "support/ProgramFolder.h"
#include "support/StandardStreams.h"
#include "tools/SampleArchive.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

namespace {

std::string HelpText() {
    return kestrin::help::UsageText(kestrin::help::SampleArchiveHelp());
}

// Accepts only a whole non-negative decimal string: a missing value, an empty string, trailing
// characters as in "12x", or a negative such as "-3" all throw. When value is null, end stays
// null, but the value == nullptr test comes first, so end is never read.
long Number(std::string_view option, const char* value) {
    char* end = nullptr;
    const long number = value != nullptr ? std::strtol(value, &end, 10) : 0;
    if (value == nullptr || *value == '\0' || *end != '\0' || number < 0) {
        throw std::invalid_argument(std::string(option) + " needs a number");
    }
    return number;
}

} // namespace

int main(int argc, char** argv) {
    kestrin::SettleStandardStreams();
    kestrin::PrepareProcessForRuns(kestrin::ProgramFolder());
    const kestrin::EngineShutdownGuard shutdown;
    kestrin::SampleArchiveOptions options;
    options.LibraryName = kestrin::ProgramFolder() + kestrin::kServerLibrary;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string_view arg = argv[i];
            // The next argument is the candidate value; an option that uses it advances i past it,
            // and after the last argument it is null, which Number rejects.
            const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
            if (arg == "--help" || arg == "-h") {
                std::cout << HelpText();
                return 0;
            } else if (arg == "--version") {
                return kestrin::PrintVersion(std::cout, kestrin::ProgramFolder());
            } else if (arg == "--patients") {
                options.Patients = static_cast<int>(Number(arg, value));
                ++i;
            } else if (arg == "--tests-per-patient") {
                options.TestsPerPatient = static_cast<int>(Number(arg, value));
                ++i;
            } else if (arg == "--seed") {
                options.Seed = static_cast<std::uint32_t>(Number(arg, value));
                ++i;
            } else if (arg == "--file-size") {
                options.FileSize = static_cast<int>(Number(arg, value));
                ++i;
            } else if (arg == "--library" && value != nullptr) {
                options.LibraryName = value;
                ++i;
            } else if (arg == "--charset" && value != nullptr) {
                // As the engine takes it, in any letter case.
                options.CharacterSet = value;
                std::transform(options.CharacterSet.begin(), options.CharacterSet.end(),
                               options.CharacterSet.begin(),
                               [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
                ++i;
            } else if (arg == "--structure") {
                options.Structure = static_cast<int>(Number(arg, value));
                ++i;
            } else if (arg == "--awkward") {
                options.Awkward = true;
            } else if (!arg.starts_with("-") && options.Folder.empty()) {
                options.Folder = std::string(arg);
            } else {
                throw std::invalid_argument("unknown argument " + std::string(arg));
            }
        }
        if (options.Folder.empty()) {
            throw std::invalid_argument("no archive folder given");
        }
    } catch (const std::exception& error) {
        // Argument errors end with status 2 and the help text, kept apart from the build failures
        // below.
        std::cerr << "kestrin-sample-archive: " << error.what() << "\n" << HelpText();
        return 2;
    }
    try {
        const kestrin::SampleArchiveSummary summary = kestrin::MakeSampleArchive(options);
        std::cout << "Sample archive " << options.Folder << ": " << summary.Rows << " rows, "
                  << summary.Patients << " patients, " << summary.Files << " files, "
                  << summary.Bytes << " bytes\n";
    } catch (const std::exception& error) {
        std::cerr << "kestrin-sample-archive: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
