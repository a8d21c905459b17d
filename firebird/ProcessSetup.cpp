#include "firebird/ProcessSetup.h"

#include "firebird/DatabaseError.h"
#include "firebird/Engines.h"
#include "support/Environment.h"
#include "support/FileSystem.h"
#include "text/Text1252.h"

#include <dlfcn.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace kestrin::firebird {
namespace {

// The engine keeps its shared state (lock tables, an attachment's memory) in its lock folder:
// one of the process's own keeps two runs of one user, at once or one after another, from
// meeting there. Named at start in the folder the user's FIREBIRD_LOCK names (else /tmp), made
// (mode 0700, never one that exists) when the engine is first needed, after the run has checked
// that the user's folder is not in the archive, and removed when the engine is shut down.
struct RunLock {
    std::mutex Guard;
    std::string Setting; // the user's FIREBIRD_LOCK
    std::string Folder;  // empty: the process named none
    bool Made = false;
};

RunLock& TheRunLock() {
    static RunLock lock;
    return lock;
}

void NameRunLockFolder() {
    RunLock& lock = TheRunLock();
    const std::lock_guard guard(lock.Guard);
    lock.Setting = EnvironmentOr("FIREBIRD_LOCK", "");
    std::array<unsigned char, 8> random{};
    if (getentropy(random.data(), random.size()) != 0) {
        throw EDatabaseError(std::string("Cannot name a private Firebird lock folder: ") +
                             std::strerror(errno));
    }
    std::string name = "kestrin-firebird-";
    for (const unsigned char byte : random) {
        name += "0123456789abcdef"[byte >> 4];
        name += "0123456789abcdef"[byte & 15];
    }
    lock.Folder = IncludeTrailingDelimiter(lock.Setting.empty() ? "/tmp" : lock.Setting) + name;
    setenv("FIREBIRD_LOCK", lock.Folder.c_str(), 1);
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

// The folder of the client library's real file (libfbclient.so.4.0.5), ending in '/', and the
// release in its name ("4.0").
struct ClientFile {
    std::string Folder;
    std::string Release;
};

ClientFile ReadClientFile(const std::string& clientLibrary) {
    const std::string real = RealPath(clientLibrary);
    const std::string stem = "/libfbclient.so.";
    const std::size_t at = real.rfind(stem);
    if (at == std::string::npos) {
        return {};
    }
    const std::string version = real.substr(at + stem.size());
    return {real.substr(0, at + 1), version.substr(0, version.find('.', version.find('.') + 1))};
}

// The engine reads its settings from the folder FIREBIRD names, and expands "$(...)" in the
// paths it makes of it. The program's own (firebird.conf, and plugins.conf naming each engine's
// plugin by its real path, which any client library from Firebird 3 up then loads) are used
// where they are whole. A build or package missing them keeps the system's settings of
// Firebird 3's engine, in its own folder, where any client library finds its plugin too.
// Messages are the client library's, which interprets every error.
void UseEngineFolder(const std::string& serverLibrary) {
    const ClientFile client = ReadClientFile(serverLibrary);
    std::string folder = EnvironmentOr("FIREBIRD", "");
    if (folder.find("$(") != std::string::npos) {
        // The engine would expand it without end and never answer.
        unsetenv("FIREBIRD");
        folder.clear();
    }
    if (!folder.empty()) {
        LoadCharacterSets(folder); // where the user's folder reaches them through a link
    } else if (!client.Folder.empty()) {
        const std::string program = serverLibrary.substr(0, serverLibrary.rfind('/') + 1);
        const std::string system = client.Folder + std::string(kFirebird3.Root);
        if (program.find("$(") == std::string::npos && IsReadableFile(program + "firebird.conf") &&
            IsReadableFile(program + "plugins.conf") && LoadCharacterSets(program)) {
            folder = program;
        } else if (system.find("$(") == std::string::npos && LoadCharacterSets(system)) {
            folder = system;
        } else {
            folder.clear();
        }
        if (folder.empty()) {
            unsetenv("FIREBIRD");
        } else {
            setenv("FIREBIRD", folder.c_str(), 1);
        }
    }
    const std::string messages = client.Folder + "firebird/" + client.Release + "/";
    if (!client.Folder.empty() &&
        (folder.empty() || !IsReadableFile(IncludeTrailingDelimiter(folder) + "firebird.msg")) &&
        IsReadableFile(messages + "firebird.msg")) {
        setenv("FIREBIRD_MSG", messages.c_str(), 0);
    }
}

} // namespace

void PrepareProcessForEngine(const std::string& serverLibrary) {
    NameRunLockFolder();
    UseEngineFolder(serverLibrary);
    // Firebird 2.5's own root and lock folder, named now, before any thread runs beside a
    // change of the environment; made when an archive first needs that engine.
    const std::string root = TheRunLock().Folder + "/fb25/";
    setenv("KESTRIN_FIREBIRD25", root.c_str(), 1);
    setenv("KESTRIN_FIREBIRD25_LOCK", (root + "lock").c_str(), 1);
    // Only the character type: dates, numbers and messages keep the user's settings.
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

std::string EngineLockFolder() {
    RunLock& lock = TheRunLock();
    const std::lock_guard guard(lock.Guard);
    if (lock.Folder.empty()) {
        return EnvironmentOr("FIREBIRD_LOCK", "/tmp");
    }
    if (!lock.Made) {
        if (mkdir(lock.Folder.c_str(), 0700) != 0) {
            throw EDatabaseError("Cannot create a private Firebird lock folder " + lock.Folder +
                                 ": " + std::strerror(errno));
        }
        lock.Made = true;
    }
    return lock.Folder;
}

std::string LockFolderSetting() {
    RunLock& lock = TheRunLock();
    const std::lock_guard guard(lock.Guard);
    const std::string setting =
        lock.Folder.empty() ? EnvironmentOr("FIREBIRD_LOCK", "") : lock.Setting;
    return setting.empty() ? "/tmp" : setting;
}

void RemoveRunLockFolder() {
    RunLock& lock = TheRunLock();
    const std::lock_guard guard(lock.Guard);
    if (lock.Made) {
        RemoveTree(lock.Folder);
        lock.Made = false;
    }
}

std::string EngineTemporaryFolder() {
    return EnvironmentOr("FIREBIRD_TMP", EnvironmentOr("TMP", "/tmp"));
}

bool EngineTakesPath(const std::string& path) {
    const bool ascii = std::all_of(path.begin(), path.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return IsUtf8(path) && (ascii || std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0);
}

} // namespace kestrin::firebird
