/*
 * Copies an archive into its unfinished copy folder in two stages. First the database file is
 * copied alone, and the folder is removed again if that copy fails. Then the rest of the tree is
 * copied on its own thread while the run works on the database. That thread can be stopped early
 * through a shared stop source, and its failure reaches waiters through a shared future. Also
 * refuses a copied database whose file links name other files.
 */
#include "engine/CopyStep.h"

#include "engine/DiskFull.h"
#include "engine/Messages.h"
#include "firebird/DatabaseError.h"
#include "firebird/DatabaseFileLinks.h"
#include "support/FileSystem.h"
#include "text/ShownText.h"

#include <vector>

namespace kestrin {

namespace {

// Only the first failure is told; a disk-full line is added when its system error number says the
// disk has no room.
std::string CopyFailureText(const std::vector<CopyFailure>& failures, const std::string& copy) {
    const CopyFailure& first = failures.front();
    return std::string(messages::kCopyFailed) + "\n" + ShownName(first.SourcePath) + ": " +
           first.Reason + (IsDiskFullError(first.Error) ? "\n" + DiskFullLine(copy) : "");
}

// Thrown into the copy to end it early; nobody waits for its result then.
struct CopyAbandoned {};

} // namespace

std::string CopyArchiveDatabase(Disk& disk, const CopyFolders& folders,
                                const std::string& databaseName, CopyProgress progress) {
    // The folder without its trailing slash, for the user's message and for the removal.
    const std::string work = ExcludeTrailingDelimiter(folders.Work);
    if (const std::string reason = disk.MakeFolder(folders.Work); !reason.empty()) {
        return std::string(messages::kCopyFolderNotCreated) + "\n" + ShownName(work) + ": " +
               reason;
    }
    const std::vector<CopyFailure> failures =
        disk.CopyEntry(folders.Archive, folders.Work, databaseName, std::move(progress));
    if (failures.empty()) {
        return {};
    }
    // The message says whether the unfinished folder is still there, by the result of the removal.
    const bool removed = disk.Remove(work);
    return CopyFailureText(failures, work) + "\n" +
           (removed ? messages::kUnfinishedCopyRemoved : messages::kUnfinishedCopy) +
           ShownName(work);
}

// The copy starts at once; the shared future lets the const Wait be called from several threads.
RestOfArchiveCopy::RestOfArchiveCopy(std::shared_ptr<Disk> disk, const CopyFolders& folders,
                                     std::function<void()> afterEachFile)
    : done_(std::async(std::launch::async, [disk = std::move(disk), folders,
                                            afterEachFile = std::move(afterEachFile),
                                            stop = stop_.get_token()] {
                try {
                    // What is there already (the database) is left as it is.
                    const std::vector<CopyFailure> failures =
                        disk->CopyTree(folders.Archive, folders.Work, [&] {
                            // The stop is checked before each file's callback, so an abandoned
                            // copy ends at its next file.
                            if (stop.stop_requested()) {
                                throw CopyAbandoned{};
                            }
                            afterEachFile();
                        });
                    if (!failures.empty()) {
                        // Stored in the future and thrown again by get in Wait.
                        throw CopyFailed(CopyFailureText(failures, folders.Work));
                    }
                } catch (const CopyAbandoned&) { // NOLINT(bugprone-empty-catch)
                    // Ended on purpose by the destructor, which waits for nothing more.
                }
            }).share()) {}

// Asks the thread to stop, then blocks until it has ended, so the captured disk and folders are
// not used after this object is gone.
RestOfArchiveCopy::~RestOfArchiveCopy() {
    stop_.request_stop();
    done_.wait();
}

void RestOfArchiveCopy::Wait(const std::stop_token& stop) const {
    // Polling every 20 ms lets a stop request end the wait while the copy goes on.
    while (done_.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (stop.stop_requested()) {
            return;
        }
    }
    // Throws what the thread threw: CopyFailed, or what afterEachFile threw.
    done_.get();
}

std::string RefusalOfCopiedDatabase(const CopyFolders& folders, const std::string& databaseName) {
    firebird::DatabaseFileLinks links;
    try {
        // The links are read from the copied file, not from the archive's.
        links = firebird::ReadDatabaseFileLinks(folders.Work + databaseName);
    } catch (const firebird::EDatabaseError& error) {
        return std::string(messages::kNotADatabase) + "\n" + error.what();
    }
    if (links.Findings.empty()) {
        return {};
    }
    // The message names the archive's database, where the user would merge the files.
    std::string text = std::string(messages::kDatabaseNamesOtherFiles) + "\n" + folders.Archive +
                       databaseName + ":";
    for (const std::string& finding : links.Findings) {
        text += "\n- " + finding;
    }
    return text + "\n" + messages::kMakeOneFile;
}

} // namespace kestrin
