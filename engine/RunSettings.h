#pragma once

#include "engine/PatientBlockLayout.h"
#include "support/DateTimeFormat.h"
#include "support/MountTable.h"

#include <functional>
#include <memory>
#include <string>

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
    RewriteFault Fault = {};                       // tests only: a broken rewrite
    // The patients of an earlier key keep their identity; none: every patient gets a new one.
    std::shared_ptr<const EarlierIdentities> EarlierKey = {};
};

} // namespace kestrin
