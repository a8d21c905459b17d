// Measures the anonymisation run on growing sample archives against a plain `cp -a`.
#include "engine/CopyFolders.h"
#include "support/ProgramFolder.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Finished {
    double seconds = 0;
    long peakKiB = 0;
    int status = -1;
    std::string errors;
};

// Runs a program, its standard error kept, and measures its wall time and peak memory.
Finished Run(const std::vector<std::string>& command, const std::string& scratch) {
    // Standard error goes to one file in scratch, truncated at each run, so only the latest run's
    // output is read back.
    const std::string errors = scratch + "/stderr";
    // The clock starts before fork, so the time includes process creation and exec.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    // In the child, stdout is discarded and only stderr is kept; the anonymisation run's phase
    // timings are parsed from it later.
    if (child == 0) {
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(fd, STDERR_FILENO);
        dup2(devNull, STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& arg : command) {
            // execvp takes non-const char pointers; the strings stay alive in command until exec
            // replaces the process.
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        // execvp requires the argument list to end with a null pointer.
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when execvp fails; _exit skips the atexit handlers and stdio buffers the
        // child inherited, and Require then reports status 127 as a failure.
        _exit(127);
    }
    Finished finished;
    rusage usage{};
    // wait4 reaps this one child and reports its own resource usage, so the peak memory is the
    // child's, not the benchmark's.
    wait4(child, &finished.status, 0, &usage);
    finished.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // On Linux ru_maxrss is in KiB, hence the field's name.
    finished.peakKiB = usage.ru_maxrss;
    std::ifstream in(errors);
    finished.errors.assign(std::istreambuf_iterator<char>(in), {});
    return finished;
}

// Any child that did not exit normally with status 0 (killed by a signal, exec failure, nonzero
// exit) ends the benchmark with status 1 after printing its stderr.
void Require(const Finished& finished, const std::string& what) {
    if (!WIFEXITED(finished.status) || WEXITSTATUS(finished.status) != 0) {
        std::cerr << what << " failed:\n" << finished.errors;
        std::exit(1);
    }
}

// Lets the disk finish what earlier steps left to write, and empties the caches when asked.
void Settle(bool cold) {
    // Flushing written data first keeps a measured step from paying for the writes of the one
    // before it.
    sync();
    if (cold) {
        std::ofstream("/proc/sys/vm/drop_caches")
            << "3\n"; // as root only; otherwise the caches stay warm
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes = {1000, 10000, 100000};
    std::string work = "/tmp/kestrin-bench";
    int fileSize = 8192;
    bool cold = false;
    int repeats = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Acts on the list as it stands at that point: after --sizes 10,20 it leaves 10; given
        // before --sizes, the later --sizes replaces the list and it has no effect.
        if (arg == "--skip-largest") {
            sizes.pop_back();
        } else if (arg == "--sizes" && i + 1 < argc) {
            sizes.clear();
            // "100,2000" gives 100 and leaves "2000"; find then returns npos, substr takes the
            // rest, the list becomes empty and the loop ends.
            for (std::string list = argv[++i]; !list.empty();) {
                const std::size_t comma = list.find(',');
                sizes.push_back(std::stoi(list.substr(0, comma)));
                list = comma == std::string::npos ? "" : list.substr(comma + 1);
            }
        } else if (arg == "--work" && i + 1 < argc) {
            work = argv[++i];
        } else if (arg == "--repeat" && i + 1 < argc) {
            // At least one attempt, so the best-of loop below always sets copy, floor and run on
            // attempt 0.
            repeats = std::max(1, std::stoi(argv[++i]));
        } else if (arg == "--file-size" && i + 1 < argc) {
            // Smaller files let a million tests fit on a developer's disk.
            fileSize = std::stoi(argv[++i]);
            if (fileSize < 2048) {
                std::cerr << "--file-size: at least 2048 bytes, the size of a rewritten file\n";
                return 2;
            }
        } else if (arg == "--cold") {
            cold = true;
        } else {
            std::cerr << "Usage: kestrin-bench [--skip-largest] [--sizes N,N,...] [--work FOLDER] "
                         "[--repeat N] [--file-size BYTES] [--cold]\n";
            return 2;
        }
    }
    // The tools run are looked up by string concatenation relative to the folder ProgramFolder
    // returns.
    const std::string app = kestrin::ProgramFolder() + "../app/";
    // A folder of its own inside the one given, so nothing else there is ever removed.
    fs::create_directories(work);
    std::string own = work + "/kestrin-bench-XXXXXX";
    // mkdtemp replaces the trailing six X characters in place, so it writes into own's buffer.
    if (mkdtemp(own.data()) == nullptr) {
        std::perror(work.c_str());
        return 1;
    }
    // From here on work is the private folder; every later removal stays inside it.
    work = own;

    std::printf("test data files of %d bytes\n", fileSize);
    std::printf("%7s %7s %7s %6s %6s %6s %6s %6s %6s %6s %6s %7s %6s %6s %7s %6s %7s %8s %8s %7s\n",
                "tests", "total_s", "copy_s", "open_s", "scan_s", "stmt_s", "file_s", "wait_s",
                "cmit_s", "rbld_s", "chck_s", "sync_s", "peakMB", "cp_a_s", "floor_s", "/cp_a",
                "/floor", "us/test", "tests/s", "copy/cp");
    for (const int tests : sizes) {
        // Three tests per patient: 1000 gives 333 patients and 999 tests; 1 still gives one
        // patient and 3 tests. Per-test figures below divide by the requested count.
        const int patients = std::max(1, tests / 3);
        const std::string archive = work + "/Clinic" + std::to_string(tests);
        // The fixed seed makes each size generate the same archive content on every invocation
        // with the same arguments.
        Require(Run({app + "kestrin-sample-archive", "--seed", "7", "--patients",
                     std::to_string(patients), "--tests-per-patient", "3", "--file-size",
                     std::to_string(fileSize), archive},
                    work),
                "making the archive");

        // The floor: the same archive copied by cp -a, measured turn about with the run, each
        // at its best of a few tries, since file creation on a shared disk is noisy.
        Require(Run({"cp", "-a", archive, archive + "_warm"}, work), "cp -a");
        fs::remove_all(archive + "_warm");
        Finished copy, run;
        double floor = 0;
        for (int attempt = 0; attempt < repeats; ++attempt) {
            Settle(cold);
            // The floor a durable copy must pay: cp -a, then everything it wrote on disk.
            const Finished copied = Run({"cp", "-a", archive, archive + "_cp"}, work);
            Require(copied, "cp -a");
            // cp -a returns before its data reaches the disk, so the sync after it is timed
            // separately and added to form the durable floor.
            const auto syncStart = std::chrono::steady_clock::now();
            sync();
            const double durable =
                copied.seconds +
                std::chrono::duration<double>(std::chrono::steady_clock::now() - syncStart).count();
            fs::remove_all(archive + "_cp");
            Settle(cold);
            const Finished anonymised =
                Run({app + "kestrin-anonymise-cli", "--timings", archive}, work);
            Require(anonymised, "the anonymisation run");
            // The run leaves its copies beside the archive in work, recognised by kCopyFolderMark
            // in their names; they are removed so each attempt starts from the same folder, and
            // the archive itself stays.
            for (const auto& entry : fs::directory_iterator(work)) {
                if (entry.path().filename().string().find(kestrin::kCopyFolderMark) !=
                    std::string::npos) {
                    fs::remove_all(entry.path());
                }
            }
            // Each figure keeps its own minimum: the cp time and the floor can come from different
            // attempts, while run keeps the whole Finished of the fastest run, so the phases and
            // peak memory printed belong to that run.
            if (attempt == 0 || copied.seconds < copy.seconds) {
                copy = copied;
            }
            if (attempt == 0 || durable < floor) {
                floor = durable;
            }
            if (attempt == 0 || anonymised.seconds < run.seconds) {
                run = anonymised;
            }
        }

        std::map<std::string, double> phase;
        // Matches pairs such as "scan 0.412 s" in the run's stderr; a phase the run did not report
        // reads as 0 through the map's operator[].
        const std::regex figure(
            R"((copy|open|count|scan|statements|files|wait|commits|rebuild|check|sync) ([0-9.]+) s)");
        for (std::sregex_iterator it(run.errors.begin(), run.errors.end(), figure), end; it != end;
             ++it) {
            // A phase reported more than once keeps its last value.
            phase[(*it)[1]] = std::stod((*it)[2]);
        }
        // Example: 2.5 s for 10000 tests prints 250.0 us/test and 4000 tests/s; /cp_a and /floor
        // are the run's time over each baseline.
        std::printf("%7d %7.3f %7.3f %6.3f %6.3f %6.3f %6.3f %6.3f %6.3f %6.3f %6.3f %7.3f %6.1f "
                    "%6.3f %7.3f "
                    "%6.2f %7.2f %8.1f %8.0f %7.2f\n",
                    tests, run.seconds, phase["copy"], phase["open"], phase["scan"],
                    phase["statements"], phase["files"], phase["wait"], phase["commits"],
                    phase["rebuild"], phase["check"], phase["sync"], run.peakKiB / 1024.0,
                    copy.seconds, floor, run.seconds / copy.seconds, run.seconds / floor,
                    run.seconds * 1e6 / tests, tests / run.seconds, phase["copy"] / copy.seconds);
        // Flushed so each row appears as soon as its size is done, even when output is piped.
        std::fflush(stdout);
        // Empties the private folder, archive and stderr file included, before the next size.
        for (const auto& entry : fs::directory_iterator(work)) {
            fs::remove_all(entry.path());
        }
    }
    fs::remove_all(work);
    return 0;
}
