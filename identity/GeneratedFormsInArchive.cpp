/*
 * Reads, from a private copy of the archive's database, the patients whose stored name or ID
 * begins with a generated prefix. ReadPatientsWithGeneratedForms resolves the folder and finds its
 * database file. It takes the file lock only while copying the file into a scratch folder under
 * TMPDIR, or /tmp when that is unset. ReadPatients then opens that copy and collects the matching
 * rows. A missing folder, a missing database or a copy whose links show any finding gives an empty
 * list, not an error.
 */
#include "identity/GeneratedFormsInArchive.h"

#include "copydb/ArchiveDatabaseFile.h"
#include "copydb/Credentials.h"
#include "copydb/DatabaseMessages.h"
#include "copydb/DownloadsColumns.h"
#include "database/DatabaseSession.h"
#include "firebird/DatabaseFileLinks.h"
#include "firebird/DatabaseFileLock.h"
#include "support/Environment.h"
#include "support/FileSystem.h"
#include "support/PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace kestrin {
namespace {

std::vector<StoredPatient> ReadPatients(const std::string& database,
                                        const std::string& serverLibrary) {
    firebird::DatabaseSession session(serverLibrary, database, DatabaseParams());
    // The columns are read first so that each patient carries its name and ID columns' character
    // sets along with the bytes as stored.
    const DownloadsColumns columns = ReadDownloadsColumns(session.query, session.transaction);
    std::vector<StoredPatient> patients;
    // Upper-casing the column makes any letter case match, and either column matching is enough,
    // so a row named normally but with an ID such as "id5" is still returned.
    session.Run("SELECT PATIENTNAME, PATIENTID FROM Downloads WHERE UPPER(PATIENTNAME) "
                "STARTING WITH 'PATIENT' OR UPPER(PATIENTID) STARTING WITH 'ID'",
                [&](const firebird::Query& query) {
                    patients.push_back({query.Fields(0).AsString(), query.Fields(1).AsString(),
                                        columns.Identity.NameCharacterSet,
                                        columns.Identity.IdCharacterSet});
                });
    session.database.Close();
    return patients;
}

} // namespace

std::vector<StoredPatient> ReadPatientsWithGeneratedForms(const std::string& archiveFolder,
                                                          const std::string& serverLibrary) {
    // An empty real path skips the search, so a folder that cannot be resolved reads as having no
    // database.
    const std::string folder = RealPath(archiveFolder);
    const std::optional<std::string> name =
        folder.empty() ? std::nullopt : FindDatabaseFile(IncludeTrailingDelimiter(folder));
    if (!name) {
        return {};
    }
    const std::string original = IncludeTrailingDelimiter(folder) + *name;
    const PrivateFolder scratch(EnvironmentOr("TMPDIR", "/tmp"));
    const std::string copy = scratch.Path() + "LogData.FB";
    {
        // As for the run's copy: no engine changes the file while it is read.
        const std::optional<firebird::DatabaseFileLock> lock =
            firebird::DatabaseFileLock::TryTake(original);
        if (!lock) {
            throw std::runtime_error(std::string(messages::kDatabaseInUse) + "\n" + original +
                                     "\n" + messages::kCloseTheProgram);
        }
        std::error_code error;
        // With default options copy_file reports an error rather than overwrite a target that
        // already exists.
        std::filesystem::copy_file(original, copy, error);
        if (error) {
            throw std::runtime_error("The database could not be copied to " + scratch.Path() +
                                     ": " + error.message());
        }
    }
    // Any finding about the copy's links ends the read with no patients.
    if (!firebird::ReadDatabaseFileLinks(copy).Findings.empty()) {
        return {};
    }
    // The lock was released at the end of the block above, so only the copy is open while it is
    // read.
    return ReadPatients(copy, serverLibrary);
}

} // namespace kestrin
