#pragma once

#include "engine/CopyFolders.h"
#include "support/Disk.h"

#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace kestrin {

// Makes the unfinished copy folder, which must be new, and copies the archive's database file
// into it. Empty on success; else the error box's text. A copy that failed holds nothing but the
// archive's own content, so it is removed, which also frees a full disk.
std::string CopyArchiveDatabase(Disk& disk, const CopyFolders& folders,
                                const std::string& databaseName, CopyProgress progress);

// The copy of the rest of the archive failed; the text is the error box's, the removal of the
// unfinished copy not yet told.
class CopyFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Copies the rest of the archive (what the copy folder does not hold yet) on a thread of its own,
// while the run works on the copied database. afterEachFile runs on that thread and may end the
// copy by throwing. Leaving the scope ends the copy at its next file and waits for it.
class RestOfArchiveCopy {
public:
    RestOfArchiveCopy(std::shared_ptr<Disk> disk, const CopyFolders& folders,
                      std::function<void()> afterEachFile);
    ~RestOfArchiveCopy();
    RestOfArchiveCopy(const RestOfArchiveCopy&) = delete;
    RestOfArchiveCopy& operator=(const RestOfArchiveCopy&) = delete;

    // Waits until every file is copied, from any thread; throws CopyFailed, or what afterEachFile
    // threw. Gives up, copy unfinished, once stop is asked for.
    void Wait(const std::stop_token& stop = {}) const;

private:
    std::stop_source stop_;
    std::shared_future<void> done_;
};

// The engine follows every file name a database holds as it stands, and in a copy these name the
// original's files: such a copy must not be opened at all. Empty, or the error box's text (the
// copy's removal not yet told).
std::string RefusalOfCopiedDatabase(const CopyFolders& folders, const std::string& databaseName);

} // namespace kestrin
