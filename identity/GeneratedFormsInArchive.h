#pragma once

#include "identity/EarlierIdentities.h"

#include <string>
#include <vector>

namespace kestrin {

// The patients of the archive whose stored name or ID has the form of a generated identity, in
// any letter case. They are read from a private copy of the archive's database, made in a new
// folder of the system's temporary folder and removed on every way out: the engine writes to
// every database it opens, and the archive is only read. Nothing when the folder or its database
// is missing or the database names other files: the run refuses those before any patient is
// touched. Throws with the reason when the database cannot be copied or read.
std::vector<StoredPatient> ReadPatientsWithGeneratedForms(const std::string& archiveFolder,
                                                          const std::string& serverLibrary);

} // namespace kestrin
