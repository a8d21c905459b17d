#include "tests/common/Console.h"

#include "support/UniqueFd.h"
#include "tests/common/TempFolder.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace kestrin::testing {

namespace fs = std::filesystem;

namespace {

// The program and its bin/ (the engine's library and character-set links, its settings)
// copied into a folder every user can enter.
std::string CopyProgramFolder(const std::string& program, const TempFolder& folder) {
    const fs::path source(program);
    fs::create_directory(folder / "bin");
    fs::copy_file(source, folder / source.filename().string());
    for (const char* link : {"bin/libfbembed.so", "bin/intl"}) {
        fs::copy_symlink(source.parent_path() / link, folder / link);
    }
    for (const char* file : {"bin/firebird.conf", "bin/plugins.conf"}) {
        fs::copy_file(source.parent_path() / file, folder / file);
    }
    fs::permissions(folder.Path(),
                    fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    fs::permissions(folder / "bin",
                    fs::perms::all & ~fs::perms::group_write & ~fs::perms::others_write);
    return folder / source.filename().string();
}

// Both sides of a pseudo-terminal: the child writes to one, the test reads the other.
struct Terminal {
    UniqueFd Main;
    UniqueFd Side;
};

Terminal OpenTerminal() {
    int main = -1, side = -1;
    if (openpty(&main, &side, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("cannot open a terminal");
    }
    return {UniqueFd(main), UniqueFd(side)};
}

std::string ReadAll(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    // A terminal's main side reports EIO once the child's side is closed.
    while ((count = read(fd, buffer, sizeof buffer)) > 0) {
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

} // namespace

int ProgramRun::ExitCode() const {
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

ProgramRun RunProgram(const ProgramOptions& options, const std::string& scratch) {
    std::string program = options.Program.empty()
                              ? std::string(KESTRIN_APP_DIR) + "kestrin-anonymise-cli"
                              : options.Program;
    std::optional<TempFolder> reachable;
    if (options.AsOrdinaryUser && geteuid() == 0) {
        program = CopyProgramFolder(program, reachable.emplace());
    }
    // A lock folder of the run's own: engines of other tests running at once share none of it
    // (runs of one user share the user's, and one run's engine can wait on another's for ever).
    const TempFolder locks;
    fs::permissions(locks.Path(), fs::perms::all);
    Terminal terminal = options.ErrorsOnTerminal ? OpenTerminal() : Terminal{};
    const std::string out = scratch + "stdout", err = scratch + "stderr";
    std::vector<std::string> arguments = {program};
    arguments.insert(arguments.end(), options.Arguments.begin(), options.Arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int gonePipe[2] = {-1, -1};
    if (options.WritesToAGonePipe && pipe(gonePipe) == 0) {
        close(gonePipe[0]);
    }
    const pid_t child = fork();
    if (child == 0) {
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int errFd = options.ErrorsOnTerminal
                              ? terminal.Side.get()
                              : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(options.WritesToAGonePipe ? gonePipe[1] : outFd, STDOUT_FILENO);
        dup2(options.WritesToAGonePipe ? gonePipe[1] : errFd, STDERR_FILENO);
        terminal = {};
        if (options.AsOrdinaryUser && geteuid() == 0 &&
            (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(126);
        }
        // The program finds the engine's settings as a user's run does.
        setenv("FIREBIRD_LOCK", locks.Path().c_str(), 1);
        unsetenv("FIREBIRD");
        for (const auto& [name, value] : options.Environment) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        for (const int signal : options.IgnoredSignals) {
            std::signal(signal, SIG_IGN);
        }
        std::signal(SIGPIPE, SIG_DFL); // as a shell starts a program, whatever the test runner did
        for (const int stream : options.ClosedStreams) {
            close(stream);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (gonePipe[1] >= 0) {
        close(gonePipe[1]);
    }
    ProgramRun run;
    if (options.ErrorsOnTerminal) {
        terminal.Side.Close();
        run.Errors = ReadAll(terminal.Main.get());
    }
    waitpid(child, &run.Status, 0);
    run.Output = ReadBytes(out);
    if (!options.ErrorsOnTerminal) {
        run.Errors = ReadBytes(err);
    }
    return run;
}

} // namespace kestrin::testing
