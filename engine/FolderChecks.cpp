#include "engine/FolderChecks.h"

#include "engine/CopyFolders.h"
#include "engine/Messages.h"
#include "engine/RunSettings.h"
#include "firebird/ProcessSetup.h"
#include "support/Environment.h"
#include "support/FileSystem.h"
#include "support/MountTable.h"
#include "support/ProgramFolder.h"

#include <sys/stat.h>

#include <filesystem>
#include <utility>

namespace kestrin {

FolderCheck CheckArchiveFolder(const std::string& chosenFolder, const RunSettings& settings) {
    if (!FileExists(settings.ProgramFolder + kServerLibrary)) {
        return {messages::kNoServer, {}};
    }
    // Every check, the copy and every message use the same real folder, links followed.
    const std::string folder = RealPath(chosenFolder);
    if (folder.empty() || !DirectoryExists(folder)) {
        return {messages::kNoFolder, {}};
    }
    if (IsNetworkLocation(folder, settings.MountTable)) {
        return {messages::kNetwork, {}};
    }
    // The copy of a root would have no parent to sit in and would land inside itself.
    if (folder == "/") {
        return {messages::kDriveRoot, {}};
    }
    if (!firebird::EngineTakesPath(folder)) {
        return {messages::kPathNotUsable, {}};
    }
    return {{}, IncludeTrailingDelimiter(folder)};
}

std::string CheckCopyNames(const CopyFolders& folders) {
    if (LiesInside(folders.Work, folders.Archive) || LiesInside(folders.Final, folders.Archive)) {
        return messages::kCopyInsideArchive;
    }
    for (const std::string& taken : {ExcludeTrailingDelimiter(folders.Final), folders.Report}) {
        struct stat info {};
        if (lstat(taken.c_str(), &info) == 0) {
            return std::string(messages::kCopyNameTaken) + "\n" + taken;
        }
    }
    return {};
}

std::string CheckTemporaryFolders(const std::string& archive) {
    const std::pair<const char*, std::string> folders[] = {
        {"FIREBIRD_TMP", firebird::EngineTemporaryFolder()},
        {"FIREBIRD_LOCK", firebird::LockFolderSetting()},
        {"TMPDIR", EnvironmentOr("TMPDIR", "/tmp")},
    };
    for (const auto& [variable, folder] : folders) {
        // Where it is, or would be once made: the engine makes a missing lock folder.
        if (folder.empty()) {
            continue;
        }
        std::error_code error;
        const std::string resolved =
            std::filesystem::weakly_canonical(std::filesystem::absolute(folder), error).string();
        if (!error && LiesInside(resolved, archive)) {
            return messages::kTemporaryInsideArchive + folder +
                   messages::kTemporaryInsideArchiveAdvice + variable +
                   messages::kTemporaryInsideArchiveEnd;
        }
    }
    return {};
}

} // namespace kestrin
