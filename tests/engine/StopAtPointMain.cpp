// Runs the anonymisation on an archive and, at a chosen point of the run, kills itself as a power
// cut or a kill would, or sends itself a stop signal as a user or a logout would:
// kestrin-stop-at-point ARCHIVE_FOLDER copy|scan|rebuild|check|renamed [kill|SIGNAL_NUMBER]
// With a stop signal it ends as the console front end does: the message, then 128 + the signal.
#include "engine/AnonymisationRun.h"
#include "engine/ProcessSetup.h"
#include "tests/common/RecordingHost.h"

#include <signal.h>
#include <unistd.h>

#include <iostream>
#include <map>
#include <string>

int main(int argc, char** argv) {
    const std::map<std::string, kestrin::RunPoint> points = {
        {"copy", kestrin::RunPoint::FileCopied},
        {"scan", kestrin::RunPoint::PatientDone},
        {"rebuild", kestrin::RunPoint::BackupWritten},
        {"check", kestrin::RunPoint::CheckStarted},
        {"renamed", kestrin::RunPoint::Renamed}};
    if ((argc != 3 && argc != 4) || !points.contains(argv[2])) {
        return 2;
    }
    const int signal = argc == 4 && std::string(argv[3]) != "kill" ? std::stoi(argv[3]) : SIGKILL;
    kestrin::TakeStopSignals();
    kestrin::PrepareProcessForRuns(KESTRIN_APP_DIR);
    const kestrin::EngineShutdownGuard shutdown;
    kestrin::testing::RecordingHost host(argv[1]);
    kestrin::RunSettings settings;
    settings.ProgramFolder = KESTRIN_APP_DIR;
    int reached = 0;
    settings.Checkpoint = [&](kestrin::RunPoint point) {
        // Some way in where the point comes often; the others come once.
        const bool often =
            point == kestrin::RunPoint::FileCopied || point == kestrin::RunPoint::PatientDone;
        if (point == points.at(argv[2]) && ++reached == (often ? 3 : 1)) {
            kill(getpid(), signal);
        }
    };
    kestrin::AnonymisationRun run(host, settings);
    const kestrin::RunResult result = run.Execute();
    if (result.Outcome == kestrin::RunOutcome::Stopped) {
        std::cerr << result.Message << "\n";
    }
    for (const auto& message : host.Messages) {
        std::cerr << message.Text << "\n";
    }
    return kestrin::ExitStatus(result);
}
