/*
 * Checks, before any copy, that the archive's on-disk structure has an engine and that the engine
 * loads, returning a refusal text otherwise. Also describes every engine for the version output.
 * Both use the same engine probes and EngineStateText, so their words for an engine's state match.
 */
#include "engine/EngineCheck.h"

#include "database/EngineProbe.h"
#include "engine/Messages.h"

namespace kestrin {

std::string CheckArchiveEngine(const std::string& databasePath, const std::string& serverLibrary) {
    const std::optional<firebird::DatabaseStructure> structure =
        firebird::ReadDatabaseStructure(databasePath);
    // An unreadable structure is not refused here; opening the copy reports it.
    if (!structure) {
        return {}; // no database at all: the engine says so in its own words, on the copy
    }
    const firebird::Engine* engine = firebird::EngineFor(*structure);
    if (engine == nullptr) {
        return firebird::UnsupportedStructureText(*structure) + "\n" + databasePath;
    }
    // The colon check applies only to engines whose Own field is non-empty.
    if (!engine->Own.empty() && databasePath.find(':') != std::string::npos) {
        return std::string(messages::kColonInPath) + "\n" + databasePath;
    }
    const firebird::EngineState state = firebird::CheckEngineLoads(serverLibrary, *engine);
    if (state.Loads) {
        return {};
    }
    return std::string(messages::kEngineNotLoaded) + "on-disk structure " + structure->Text() +
           " needs " + firebird::EngineStateText(*engine, state) + "\n" + state.Error;
}

EngineDescription DescribeEngines(const std::string& serverLibrary) {
    EngineDescription description;
    for (const firebird::Engine* engine :
         {&firebird::kFirebird3, &firebird::kFirebird4, &firebird::kFirebird25}) {
        const firebird::EngineState state = firebird::ProbeEngine(serverLibrary, *engine);
        description.Text += "Database engine: " + firebird::EngineStateText(*engine, state) +
                            ", for archives of on-disk structure " + std::string(engine->Opens) +
                            "\n";
        // Firebird 4's is optional; where the others fail, why is worth showing.
        if (!state.Loads && engine != &firebird::kFirebird4) {
            // The error line is added for every engine that fails except Firebird 4.
            description.Text += "  " + state.Error + "\n";
        }
        if (engine == &firebird::kFirebird3) {
            // Usable follows Firebird 3 alone; the other engines' states leave it unchanged.
            description.Usable = state.Loads;
        }
    }
    return description;
}

} // namespace kestrin
