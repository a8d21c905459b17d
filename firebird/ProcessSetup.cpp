#include "firebird/ProcessSetup.h"

#include "firebird/DatabaseError.h"
#include "support/Environment.h"
#include "support/FileSystem.h"
#include "support/Text1252.h"

#include <dlfcn.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace kestrin::firebird {
namespace {

bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

void EnsurePrivateLockFolder() {
    if (std::getenv("FIREBIRD_LOCK") != nullptr) {
        return;
    }
    std::string folder = "/tmp/kestrin-firebird-" + std::to_string(geteuid());
    mkdir(folder.c_str(), 0700);
    if (!IsPrivateFolder(folder)) {
        // Someone else holds that name: take a fresh one.
        std::string pattern = "/tmp/kestrin-firebird-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            throw EDatabaseError("Cannot create a private Firebird lock folder");
        }
        folder = pattern;
    }
    setenv("FIREBIRD_LOCK", folder.c_str(), 0);
}

// A file, not a pipe or a device, on which the engine's reading could wait for ever.
bool IsReadableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), R_OK) == 0;
}

struct ModuleCloser {
    void operator()(void* module) const { dlclose(module); }
};

// The engine loads its character sets from intl/ under its folder (in the program's own, a link
// to the system's), but takes a symbol only from a module whose loaded name is its real path;
// loaded here by that path first, the module is what the engine's own loading finds. True when
// the folder leads to the engine's character-set module. Held for the process's life.
bool LoadCharacterSets(const std::string& engineFolder) {
    static std::unique_ptr<void, ModuleCloser> module;
    const std::string real = RealPath(engineFolder + "/intl/libfbintl.so");
    if (real.empty() || !IsReadableFile(real)) {
        return false;
    }
    std::unique_ptr<void, ModuleCloser> loaded(dlopen(real.c_str(), RTLD_LAZY | RTLD_LOCAL));
    if (loaded == nullptr || dlsym(loaded.get(), "LD_lookup_charset") == nullptr) {
        return false;
    }
    module = std::move(loaded);
    return true;
}

// The engine reads its settings and messages from the folder FIREBIRD names, and expands
// "$(...)" in the paths it makes of it. Without the program's own settings and links beside the
// library (a build or package missing them) it keeps the system's: with the engine's defaults
// the runs work the same, with more memory for large sorts.
void UseEngineFolder(const std::string& programEngineFolder) {
    if (const std::string named = EnvironmentOr("FIREBIRD", ""); !named.empty()) {
        if (named.find("$(") == std::string::npos) {
            LoadCharacterSets(named); // where the user's folder reaches them through a link
            return;
        }
        // The engine would expand the name without end and never answer.
        unsetenv("FIREBIRD");
    }
    if (programEngineFolder.find("$(") == std::string::npos &&
        IsReadableFile(programEngineFolder + "firebird.conf") &&
        IsReadableFile(programEngineFolder + "firebird.msg") &&
        LoadCharacterSets(programEngineFolder)) {
        setenv("FIREBIRD", programEngineFolder.c_str(), 1);
    }
}

} // namespace

void PrepareProcessForEngine(const std::string& engineFolder) {
    EnsurePrivateLockFolder();
    UseEngineFolder(engineFolder);
    // Only the character type: dates, numbers and messages keep the user's settings.
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::string EngineTemporaryFolder() {
    return EnvironmentOr("FIREBIRD_TMP", EnvironmentOr("TMP", "/tmp"));
}

bool EngineTakesPath(const std::string& path) {
    const bool ascii = std::all_of(path.begin(), path.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const bool validUtf8 = ToUtf8(FromUtf8(path)) == path;
    return validUtf8 && (ascii || std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0);
}

} // namespace kestrin::firebird
