/*
 * Maps a file's on-disk structure to the one engine that opens it unchanged, and names the engine
 * that makes new files of a major structure. It also explains why a structure has no engine.
 * EngineForFile falls back to Firebird 3 when the header is unreadable or matches none.
 */
#include "firebird/Engines.h"

namespace kestrin::firebird {

const Engine* EngineFor(const DatabaseStructure& structure) {
    // 11.2 is Firebird 2.5's. Its rebuild would write the older ones of Firebird 1.0 to 2.1 (10.0
    // to 11.1) as 11.2, which their engines cannot read back.
    if (structure.Major == 11 && structure.Minor == 2) {
        return &kFirebird25;
    }
    // Any minor of 12 goes to Firebird 3, while 11 and 13 need minors 2 and 0 exactly: 13.1 or
    // 11.1 get nullptr.
    if (structure.Major == kFirebird3.Structure) {
        return &kFirebird3;
    }
    // 13.1 is Firebird 5's, which Firebird 4 cannot open.
    if (structure.Major == kFirebird4.Structure && structure.Minor == 0) {
        return &kFirebird4;
    }
    return nullptr;
}

const Engine& EngineForFile(const std::string& path) {
    if (const std::optional<DatabaseStructure> structure = ReadDatabaseStructure(path)) {
        if (const Engine* engine = EngineFor(*structure)) {
            return *engine;
        }
    }
    // This also covers a known structure that no engine opens, such as 13.1.
    return kFirebird3;
}

std::string UnsupportedStructureText(const DatabaseStructure& structure) {
    const std::string found =
        "The archive's database is of on-disk structure " + structure.Text() + ", written by ";
    if (structure.Major < 10) {
        return found + "InterBase, which no engine of this program opens.";
    }
    // 10.x, 11.0 and 11.1 fall here, while 9.x has already been called InterBase's.
    if (structure.Major == 10 || (structure.Major == 11 && structure.Minor < 2)) {
        return found +
               "Firebird 1.0 to 2.1. This program's Firebird 2.5 engine would write the copy as "
               "structure 11.2, which that engine cannot read back.";
    }
    if (structure.Major == 13 && structure.Minor == 1) {
        return found + "Firebird 5.0, which no Debian package brings.";
    }
    return found + "an engine this program does not know.";
}

const Engine* EngineMaking(int structure) {
    // The engines' Structure values 12, 13 and 11 differ, so the order of the search never changes
    // the result.
    for (const Engine* engine : {&kFirebird3, &kFirebird4, &kFirebird25}) {
        if (engine->Structure == structure) {
            return engine;
        }
    }
    return nullptr;
}

std::string ProviderSetting(const Engine& engine) {
    return "Providers=" + std::string(engine.Provider);
}

} // namespace kestrin::firebird
