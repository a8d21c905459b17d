#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kestrin::testing {

// A program of the build run in a child process, its output kept.
struct ProgramRun {
    int Status = -1; // as waitpid gives it
    std::string Output;
    std::string Errors;
    int ExitCode() const; // -1 when it did not exit by itself
};

struct ProgramOptions {
    std::string Program = {}; // empty: the console front end
    std::vector<std::string> Arguments = {};
    // As root, with the rights of an ordinary user: file modes do not stop root from writing.
    // The program runs from a copy of what it needs in a folder that user can reach, wherever the
    // build lies.
    bool AsOrdinaryUser = false;
    // Standard error is a terminal, as for a person at the console.
    bool ErrorsOnTerminal = false;
    std::vector<std::pair<std::string, std::string>> Environment = {};
    // Ignored from the start, as a shell leaves SIGINT for a job it starts in the background.
    std::vector<int> IgnoredSignals = {};
    // Standard streams the program starts without, as some schedulers start their jobs.
    std::vector<int> ClosedStreams = {};
    // Standard output and error are a pipe whose reader has gone.
    bool WritesToAGonePipe = false;
};

// Output goes to files in the scratch folder (ending in '/').
ProgramRun RunProgram(const ProgramOptions& options, const std::string& scratch);

} // namespace kestrin::testing
