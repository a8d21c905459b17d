#pragma once

#include "identity/IdentityKey.h"
#include "support/Disk.h"
#include "support/MountTable.h"
#include "testdata/PatientBlockLayout.h"
#include "text/DateTimeFormat.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrin {

class EarlierIdentities;

// Points of a run at which a test may stop the process; FileCopied comes from the thread that
// copies the archive, the others from the run's own.
enum class RunPoint { FileCopied, PatientDone, BackupWritten, CheckStarted, Renamed };

struct RunSettings {
    std::string ProgramFolder;                  // ends in '/'
    std::string MountTable = kSystemMountTable; // where network mounts are looked up
    std::function<DateTimeValue()> Clock = NowAsDateTime;
    std::function<void(RunPoint)> Checkpoint = {}; // empty outside tests
    bool KeepIdentityKey = false;                  // for the run's IdentityKey()
    // Puts a kept key where it was asked for, before the run's final message, so that nothing
    // the console does then can lose it; returns why it could not, empty on success.
    std::function<std::string(const std::vector<IdentityKeyEntry>&)> WriteKey = {};
    RewriteFault Fault = {}; // tests only: a broken rewrite
    // The patients of an earlier key keep their identity; none: every patient gets a new one.
    std::shared_ptr<const EarlierIdentities> EarlierKey = {};
    std::shared_ptr<kestrin::Disk> Disk = std::make_shared<kestrin::Disk>();
};

} // namespace kestrin
