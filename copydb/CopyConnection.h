#pragma once

#include "copydb/CopyAdministration.h"
#include "copydb/DownloadsColumns.h"
#include "copydb/RebuildStep.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kestrin {

// The run's attachment to the copy's database, with its read and update transactions and
// statements. The database layer stays behind it: the parts are seen only by the engine's steps.
class CopyConnection {
public:
    struct Parts;

    CopyConnection();
    ~CopyConnection();
    CopyConnection(const CopyConnection&) = delete;
    CopyConnection& operator=(const CopyConnection&) = delete;

    // The administrator makes the copy take the run's writes (PrepareCopyDatabase), then the run
    // attaches as the archive's user, unless the administration found a refusal.
    struct Opening {
        CopyAdministration Administration;
        std::optional<std::string> Error; // the engine's text when either could not attach
    };
    Opening Open(const std::string& libraryName, const std::string& path);
    DownloadsColumns ReadColumns();
    std::int32_t CountRows(); // in a read transaction of its own
    // The check's attachment to the rebuilt copy: the administrator's, who reads every table
    // and fires no trigger of the database.
    void ReopenForCheck();
    void Close();
    // Commits what the read transaction holds and detaches, also after a failed commit.
    void CloseAfterRun();

    const std::string& LibraryName() const;
    Parts& Inside() { return *parts_; }

private:
    std::unique_ptr<Parts> parts_;
};

} // namespace kestrin
