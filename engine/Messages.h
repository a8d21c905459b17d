/*
 * Fixed English texts that the program shows: reasons a run cannot start or fails, the outcome of
 * a run, and the status line. Some are only pieces of a sentence, made to be joined with a folder,
 * a path or the engine's own text at run time.
 */
#pragma once

namespace kestrin::messages {

// Its sentences name the program's install folder as the place this application must be run from.
inline constexpr const char* kNoServer = "Cannot find database server. Please make sure that "
                                         "Kestrin software is installed on your PC and then place "
                                         "this application into Kestrin's directory to run.";
inline constexpr const char* kNoFolder = "Selected directory does not exist.";
inline constexpr const char* kNetwork =
    "Cannot anonymise archive on a network location. Please copy to local PC and try again.";
// Ends mid-sentence only in its source layout; the joined literal is two whole sentences.
inline constexpr const char* kDriveRoot = "Cannot anonymise the root of a drive. Please select the "
                                          "folder of the archived Kestrin database.";
inline constexpr const char* kNoDatabase =
    "Logdata.fb file does not exist in the selected directory.";
inline constexpr const char* kCopyFailed = "Unable to copy the archived data to the new folder.";
inline constexpr const char* kNoConnection = "Unable to connect to database.";
inline constexpr const char* kNoTests = "No tests in the selected database to anonymise.";
// Adjacent literals join into one sentence, so each piece keeps its trailing blank.
inline constexpr const char* kUpdateFailed =
    "Error in anonymising the archived logdata.fb file. If the error persists, please contact "
    "Halvercote or your "
    "nearest dealer for further advice.";
// Same advice sentence as kUpdateFailed, after a different first sentence.
inline constexpr const char* kSelectionFailed =
    "Error in filtering patient tests for anonymising. If the error persists, please contact "
    "Halvercote or your "
    "nearest dealer for further advice.";
// The engine's own text follows.
inline constexpr const char* kCharacterSetMissing =
    "The database engine cannot read the archive's character set. If the environment variable "
    "FIREBIRD names a folder, please unset it or name one that holds the engine's character sets "
    "(intl), and try again.";
// The engine's temporary folder stands between the two, its own text follows.
inline constexpr const char* kSortFailed =
    "The patients could not be sorted by name in the database engine's temporary folder: ";
// Ends in ": " like kSortFailed, so a folder can follow; kSortFailedAdvice begins with ". " and
// fits after either.
inline constexpr const char* kRebuildSortFailed =
    "The copy's database could not be written afresh, as its indexes could not be sorted in the "
    "database engine's temporary folder: ";
inline constexpr const char* kSortFailedAdvice =
    ". If it is full, please make room there, or name a folder with more room in the environment "
    "variable FIREBIRD_TMP, and try again.";
// The full outcome when nothing identifying is left; kWarningFound is the outcome when some still
// is.
inline constexpr const char* kSuccess = "Kestrin data anonymised successfully. To review, please "
                                        "import the anonymised data into a clean Kestrin "
                                        "database.";

inline constexpr const char* kWarningFound =
    "Kestrin data anonymised, but some of it still identifies patients.";
inline constexpr const char* kPathNotUsable =
    "The path of the selected directory cannot be handed to the database engine: it is not "
    "valid UTF-8.";
inline constexpr const char* kCopyInsideArchive =
    "The anonymised copy would lie inside the selected directory.";
inline constexpr const char* kCopyFolderNotCreated =
    "Unable to create the folder for the anonymised copy.";
// Unlike kCopyNameTaken, this one is reached after every step of the copy is done.
inline constexpr const char* kFinalNameTaken =
    "The anonymised copy went through every step, but a folder of its final name already "
    "exists.";
// The folder stands between the first two, the variable that names it between the last two.
inline constexpr const char* kTemporaryInsideArchive =
    "A folder for temporary files lies inside the selected directory: ";
inline constexpr const char* kTemporaryInsideArchiveAdvice =
    ". The selected directory is only ever read: please name a folder outside it in the "
    "environment variable ";
// Closes the sentence begun by kTemporaryInsideArchive, after the variable's name.
inline constexpr const char* kTemporaryInsideArchiveEnd = ", and try again.";
// Ends in a colon with no blank, so any text joined after it needs its own separator.
inline constexpr const char* kCopyNameTaken =
    "A folder or report of the anonymised copy's name already exists:";
// This one, kDiskFull, kUnfinishedCopyRemoved and kReport end in a blank, so a path joined
// straight after reads as part of the sentence.
inline constexpr const char* kUnfinishedCopy = "The unfinished copy is in: ";
inline constexpr const char* kDiskFull = "There is no room left on the disk of ";
inline constexpr const char* kUnfinishedCopyRemoved = "The unfinished copy was removed: ";
inline constexpr const char* kReport = "Report: ";
// The report's path and the system's reason follow.
inline constexpr const char* kReportNotWritten = "The report could not be written: ";
inline constexpr const char* kDatabaseNamesOtherFiles =
    "The archived database names other files, which the database engine would write into, so "
    "it cannot be anonymised safely.";
// Advice that goes with kDatabaseNamesOtherFiles: how to get an archive whose database is a single
// file.
inline constexpr const char* kMakeOneFile =
    "Please make a copy of the archive whose database is one file of its own (a backup and "
    "restore with gbak; a database locked for backup ended with nbackup -N on a copy first) "
    "and select that copy.";
// Ends in a colon like kNotADatabase and kColonInPath, for a detail that follows it.
inline constexpr const char* kNotAnArchive =
    "The selected database is not an archived Kestrin database:";
inline constexpr const char* kRunStopped = "The run was stopped.";
inline constexpr const char* kNotRenamed =
    "The anonymised copy could not be given its final name: ";
inline constexpr const char* kNameNotDurable =
    "The final name of the anonymised copy could not be put on disk: ";
inline constexpr const char* kEngineNotLoaded =
    "The database engine that opens this archive cannot be loaded: ";
// The colon in a path is the problem itself; the text still ends in one, before the path that
// follows.
inline constexpr const char* kColonInPath =
    "The archive was written by Firebird 2, whose engine takes what stands before a ':' in a path "
    "for the name of a server. Please copy the archive to a folder whose path holds no ':' and "
    "select that copy:";
inline constexpr const char* kNotADatabase =
    "The database file of the selected directory cannot be read as a database:";

// The status line before a directory is chosen; the two below are shown while work goes on.
inline constexpr const char* kStatusIdle =
    "Please select the directory location of the archived Kestrin database to be anonymised.";
inline constexpr const char* kStatusCopying = "Copying archived data to new folder...please wait";
inline constexpr const char* kStatusAnonymising = "Anonymising data...please wait";

} // namespace kestrin::messages
