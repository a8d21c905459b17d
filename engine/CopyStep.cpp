#include "engine/CopyStep.h"

#include "engine/Messages.h"
#include "firebird/DatabaseError.h"
#include "firebird/DatabaseFileLinks.h"
#include "support/FileSystem.h"

#include <vector>

namespace kestrin {

std::string CopyArchive(const CopyFolders& folders, const std::function<void()>& afterEachFile) {
    const std::string work = ExcludeTrailingDelimiter(folders.Work);
    if (const std::string reason = CreateNewFolder(folders.Work); !reason.empty()) {
        return std::string(messages::kCopyFolderNotCreated) + "\n" + work + ": " + reason;
    }
    const std::vector<CopyFailure> failures =
        CopyDirectoryTree(folders.Archive, folders.Work, afterEachFile);
    if (failures.empty()) {
        return {};
    }
    const bool removed = RemoveTree(work);
    return std::string(messages::kCopyFailed) + "\n" + failures.front().SourcePath + ": " +
           failures.front().Reason + "\n" +
           (removed ? messages::kUnfinishedCopyRemoved : messages::kUnfinishedCopy) + work;
}

std::string RefusalOfCopiedDatabase(const CopyFolders& folders, const std::string& databaseName) {
    firebird::DatabaseFileLinks links;
    try {
        links = firebird::ReadDatabaseFileLinks(folders.Work + databaseName);
    } catch (const firebird::EDatabaseError& error) {
        return std::string(messages::kNotADatabase) + "\n" + error.what();
    }
    if (links.Findings.empty()) {
        return {};
    }
    std::string text = std::string(messages::kDatabaseNamesOtherFiles) + "\n" + folders.Archive +
                       databaseName + ":";
    for (const std::string& finding : links.Findings) {
        text += "\n- " + finding;
    }
    return text + "\n" + messages::kMakeOneFile;
}

} // namespace kestrin
