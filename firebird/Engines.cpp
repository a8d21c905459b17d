#include "firebird/Engines.h"

namespace kestrin::firebird {

const Engine* EngineFor(const DatabaseStructure& structure) {
    // Firebird 1.0 and 1.5 wrote 10, Firebird 2.0 to 2.5 wrote 11.
    if (structure.Major == 10 || structure.Major == 11) {
        return &kFirebird25;
    }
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
    return kFirebird3;
}

std::string UnsupportedStructureText(const DatabaseStructure& structure) {
    const std::string found =
        "The archive's database is of on-disk structure " + structure.Text() + ", written by ";
    if (structure.Major < 10) {
        return found + "InterBase, which no engine of this program opens.";
    }
    if (structure.Major == 13 && structure.Minor == 1) {
        return found + "Firebird 5.0, which no Debian package brings.";
    }
    return found + "an engine this program does not know.";
}

std::string ProviderSetting(const Engine& engine) {
    return "Providers=" + std::string(engine.Provider);
}

} // namespace kestrin::firebird
