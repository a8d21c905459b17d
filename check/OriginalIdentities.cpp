#include "check/OriginalIdentities.h"

#include "check/CopyCheckParts.h"
#include "check/StreamSearch.h"
#include "database/Query.h"
#include "text/CaseFold.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

namespace kestrin {
namespace {

// The check's own table of the patient block's text fields, in bytes.
std::size_t FieldLength(ValueKind kind) {
    switch (kind) {
    case ValueKind::Name:
    case ValueKind::Forename:
        return 20;
    case ValueKind::Id:
        return 12;
    case ValueKind::MothersName:
        return 15;
    case ValueKind::WholeName:
        return 0; // in no field of its own
    }
    return 0;
}

// A whole name adds to what is looked for only in binary content, where a part shorter than
// kShortestInBinary counts for nothing; a longer part is found there on its own, and in text each
// part is. Kept to these, the whole names cost the search little.
bool NeedsWholeNames(std::string_view name, std::string_view forename) {
    const std::size_t nameLength = CharacterCount(TrimBlanks(name));
    const std::size_t forenameLength = CharacterCount(TrimBlanks(forename));
    return nameLength > 0 && nameLength < kShortestInBinary && forenameLength < kShortestInBinary;
}

// The ways people join a forename and a name: "Forename Name", "Name, Forename", "Name Forename"
// and "NAME^FORENAME" (letter case is folded in the search anyway).
std::array<std::string, 4> WholeNamesOf(std::string_view name, std::string_view forename) {
    const std::string family(TrimBlanks(name));
    const std::string given(TrimBlanks(forename));
    return {given + " " + family, family + ", " + given, family + " " + given,
            family + "^" + given};
}

// The check's own reading of where the clinic software keeps a test's file. It is wider than the
// rewrite's rule: a type in any letter case or with blanks, and both files of a "DP" test, are
// searched for the patient's values too.
std::vector<std::string> TestDataFilesOf(const std::string& type, const std::string& storedName) {
    const std::string kind = FoldCase1252(TrimBlanks(type));
    std::vector<std::pair<const char*, const char*>> places;
    if (kind == "TEQ") {
        places = {{"DTAFILES/", ".VEKTE"}};
    } else if (kind == "ABR") {
        places = {{"ABRFILES/", ".VEKABR"}};
    } else if (kind == "DP") {
        places = {{"DPGFILES/", ".VEKDP"}, {"DPGFILES/", ".VEKDPZ"}};
    } else if (kind == "DPG") {
        places = {{"DPGFILES/", ".VEKDPG"}};
    }
    std::string name = FoldCase1252(storedName);
    std::replace(name.begin(), name.end(), '\\', '/');
    const std::size_t folder = name.find_last_of("/:");
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && (folder == std::string::npos || dot > folder)) {
        name.erase(dot);
    }
    std::vector<std::string> paths;
    for (const auto& [subFolder, extension] : places) {
        paths.push_back(subFolder + name + extension);
    }
    return paths;
}

// Gives a vector's room back; assigning {} would keep it.
template <typename T> void FreeAll(std::vector<T>& items) {
    std::vector<T>().swap(items);
}

// The tables made on the way were freed in the middle of the heap, where the allocator keeps
// their pages: they go back to the system before the engine's own work needs memory.
void GiveBackFreedPages() {
    malloc_trim(0);
}

} // namespace

void OriginalIdentities::Read(firebird::Query& query) {
    query.SetSQL("SELECT TRIM(RDB$FIELD_NAME) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                 "'DOWNLOADS'");
    query.ExecQuery();
    std::vector<std::string> present;
    for (; !query.Eof(); query.Next()) {
        present.push_back(query.Fields(0).AsString());
    }
    query.Close();
    constexpr std::array<const char*, 6> kColumns = {"PATIENTNAME", "PATIENTID", "FORENAME",
                                                     "MOTHERSNAME", "TESTTYPE",  "DTAFILENAME"};
    std::string select;
    std::array<int, kColumns.size()> at{};
    int count = 0;
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        const bool there = std::find(present.begin(), present.end(), kColumns[i]) != present.end();
        at[i] = there ? count++ : -1;
        if (there) {
            select += (select.empty() ? "SELECT " : ", ") + std::string(kColumns[i]);
        }
    }
    if (select.empty()) {
        return;
    }
    query.SetSQL(select + " FROM Downloads");
    query.ExecQuery();
    const auto column = [&](std::size_t i) {
        return at[i] < 0 ? std::string() : query.Fields(at[i]).AsString();
    };
    {
        // A patient is a stored name and ID, blanks and all: by the numbers of the two values.
        // Gone before the grouping, the run's largest moment while the originals are read.
        std::unordered_map<std::uint64_t, std::uint32_t> patients;
        // A patient's rows lie anywhere in the table: each value is noted for it once, and a
        // forename or mother's name again only where it differs from its row before.
        std::vector<std::array<std::uint32_t, 2>> othersNoted; // value + 1 by patient read here
        const std::uint32_t firstPatient = patients_;
        for (; !query.Eof(); query.Next()) {
            const std::string name = column(0);
            const std::string id = column(1);
            const std::uint32_t nameValue = Intern(name, ValueKind::Name);
            const std::uint32_t idValue = Intern(id, ValueKind::Id);
            const auto [found, isNew] =
                patients.try_emplace((std::uint64_t{nameValue} << 32) | idValue, patients_);
            const std::uint32_t patient = found->second;
            if (isNew) {
                patients_ = patient + 1;
                othersNoted.push_back({0, 0});
                if (!TrimBlanks(name).empty()) {
                    NotePatientValue(patient, nameValue);
                }
                if (!TrimBlanks(id).empty()) {
                    NotePatientValue(patient, idValue);
                }
            }
            for (const auto& [index, kind] :
                 {std::pair{2, ValueKind::Forename}, {3, ValueKind::MothersName}}) {
                const std::string stored = column(static_cast<std::size_t>(index));
                std::uint32_t& noted =
                    othersNoted[patient - firstPatient][static_cast<std::size_t>(index - 2)];
                if (!TrimBlanks(stored).empty()) {
                    const std::uint32_t value = Intern(stored, kind);
                    if (noted != value + 1) {
                        noted = value + 1;
                        NotePatientValue(patient, value);
                        if (kind == ValueKind::Forename && NeedsWholeNames(name, stored)) {
                            for (const std::string& whole : WholeNamesOf(name, stored)) {
                                NotePatientValue(patient, Intern(whole, ValueKind::WholeName));
                            }
                        }
                    }
                }
            }
            AddTestDataFile(patient, column(4), column(5));
        }
    }
    query.Close();
    GroupByPatient();
}

std::uint32_t OriginalIdentities::PathHash(std::string_view foldedPath) {
    const std::uint64_t hash = std::hash<std::string_view>{}(foldedPath);
    return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

void OriginalIdentities::AddTestDataFile(std::uint32_t patient, const std::string& type,
                                         const std::string& storedName) {
    RefuseOnceSealed();
    for (const std::string& path : TestDataFilesOf(type, storedName)) {
        const FileOfPatient file{PathHash(path), patient};
        if (files_.empty() || !(files_.back() == file)) {
            files_.push_back(file);
            grouped_ = false;
            sealed_ = false;
        }
    }
}

std::string_view OriginalIdentities::Stored(std::uint32_t value) const {
    const std::uint32_t begin = value == 0 ? 0 : valueEnd_[value - 1];
    return std::string_view(storedBytes_).substr(begin, valueEnd_[value] - begin);
}

std::size_t OriginalIdentities::FindSlot(std::string_view stored, ValueKind kind) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot =
        (std::hash<std::string_view>{}(stored)*31 + static_cast<std::size_t>(kind)) & mask;
    for (;; slot = (slot + 1) & mask) {
        const std::uint32_t held = slots_[slot];
        if (held == 0 || (kinds_[held - 1] == kind && Stored(held - 1) == stored)) {
            return slot;
        }
    }
}

void OriginalIdentities::RefuseOnceSealed() const {
    if (searchMade_) {
        throw std::logic_error("Original values were added after their search was made");
    }
}

std::uint32_t OriginalIdentities::Intern(std::string_view stored, ValueKind kind) {
    RefuseOnceSealed();
    if ((kinds_.size() + 1) * 2 > slots_.size()) {
        slots_.assign(std::max<std::size_t>(64, std::bit_ceil((kinds_.size() + 1) * 2)), 0);
        for (std::uint32_t value = 0; value < kinds_.size(); ++value) {
            slots_[FindSlot(Stored(value), kinds_[value])] = value + 1;
        }
    }
    const std::size_t slot = FindSlot(stored, kind);
    if (slots_[slot] == 0) {
        storedBytes_.append(stored);
        valueEnd_.push_back(static_cast<std::uint32_t>(storedBytes_.size()));
        kinds_.push_back(kind);
        slots_[slot] = static_cast<std::uint32_t>(kinds_.size());
        sealed_ = false;
    }
    return slots_[slot] - 1;
}

void OriginalIdentities::Add(std::string_view stored, ValueKind kind, std::int32_t patient) {
    if (TrimBlanks(stored).empty()) {
        return;
    }
    const std::uint32_t value = Intern(stored, kind);
    if (patient >= 0) {
        NotePatientValue(static_cast<std::uint32_t>(patient), value);
    }
}

void OriginalIdentities::NotePatientValue(std::uint32_t patient, std::uint32_t value) {
    const std::pair pair{patient, value};
    // A patient's rows mostly come together: their values are not noted again.
    const std::size_t recent = std::min<std::size_t>(patientValues_.size(), 8);
    if (std::find(patientValues_.end() - static_cast<long>(recent), patientValues_.end(), pair) ==
        patientValues_.end()) {
        patientValues_.push_back(pair);
        grouped_ = false;
        sealed_ = false;
    }
    patients_ = std::max<std::uint32_t>(patients_, pair.first + 1);
}

void OriginalIdentities::GroupByPatient() {
    if (grouped_) {
        return;
    }
    // The patients' values, with those grouped before, as lists by patient.
    patientValues_.reserve(patientValues_.size() + valueOfPatient_.size());
    for (std::uint32_t patient = 0; patient + 1 < patientStart_.size(); ++patient) {
        for (std::uint32_t i = patientStart_[patient]; i < patientStart_[patient + 1]; ++i) {
            patientValues_.emplace_back(patient, valueOfPatient_[i]);
        }
    }
    FreeAll(valueOfPatient_);
    std::sort(patientValues_.begin(), patientValues_.end());
    patientValues_.erase(std::unique(patientValues_.begin(), patientValues_.end()),
                         patientValues_.end());
    patientStart_.assign(std::size_t{patients_} + 1, 0);
    valueOfPatient_.reserve(patientValues_.size());
    for (const auto& [patient, value] : patientValues_) {
        ++patientStart_[patient + 1];
        valueOfPatient_.push_back(value);
    }
    std::partial_sum(patientStart_.begin(), patientStart_.end(), patientStart_.begin());
    FreeAll(patientValues_);
    std::sort(files_.begin(), files_.end());
    files_.erase(std::unique(files_.begin(), files_.end()), files_.end());
    files_.shrink_to_fit();
    storedBytes_.shrink_to_fit();
    valueEnd_.shrink_to_fit();
    kinds_.shrink_to_fit();
    FreeAll(slots_); // made again if values are added after all
    grouped_ = true;
    GiveBackFreedPages();
}

void OriginalIdentities::Seal() {
    if (sealed_) {
        return;
    }
    GroupByPatient();
    // Counted first, then each put in its place: one list of the forms, never a second. Most
    // values take three forms, which share their bytes.
    const auto eachForm = [&](const auto& take) {
        for (std::uint32_t value = 0; value < kinds_.size(); ++value) {
            const std::string_view stored = Stored(value);
            const auto length = static_cast<std::uint16_t>(
                std::min<std::size_t>(CharacterCount(TrimBlanks(stored)), UINT16_MAX));
            for (const IdentityForm& form : FormsOf(stored, FieldLength(kinds_[value]))) {
                take(form, value, length);
            }
        }
    };
    search_.StartPlanning(kinds_.size() * 7 / 2);
    eachForm(
        [&](const IdentityForm& form, std::uint32_t, std::uint16_t) { search_.Plan(form.Folded); });
    search_.StartPlacing(storedBytes_.size() + storedBytes_.size() / 4);
    eachForm([&](const IdentityForm& form, std::uint32_t value, std::uint16_t length) {
        search_.Add(form.Folded, form.Kind, value, length);
    });
    search_.Build();
    sealed_ = true;
    // The search holds every form of them now: the values themselves are not read again.
    searchMade_ = true;
    std::string().swap(storedBytes_);
    FreeAll(valueEnd_);
    FreeAll(kinds_);
    GiveBackFreedPages();
}

bool OriginalIdentities::ValuesOfFile(const std::string& foldedPath,
                                      std::vector<std::uint32_t>& values) const {
    values.clear();
    const FileOfPatient first{PathHash(foldedPath), 0};
    bool named = false;
    for (auto file = std::lower_bound(files_.begin(), files_.end(), first);
         file != files_.end() && file->Hash == first.Hash; ++file) {
        named = true;
        if (file->Patient + 1 < patientStart_.size()) {
            values.insert(values.end(), valueOfPatient_.begin() + patientStart_[file->Patient],
                          valueOfPatient_.begin() + patientStart_[file->Patient + 1]);
        }
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return named;
}

std::string OriginalIdentities::Masked(std::string_view text) const {
    if (search_.Empty()) {
        return std::string(text);
    }
    const std::string folded = FoldCase1252(text);
    std::vector<bool> hidden(text.size());
    ForEachHit(text, folded, 0, text.size(), {&search_, true},
               [&](std::size_t at, const PatternView& pattern) {
                   std::fill_n(hidden.begin() + static_cast<long>(at), pattern.Length, true);
                   return true;
               });
    std::string masked;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!hidden[i]) {
            masked += text[i];
        } else if (i == 0 || !hidden[i - 1]) {
            masked += "<name>";
        }
    }
    return masked;
}

} // namespace kestrin
