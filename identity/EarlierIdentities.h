#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrin {

// An earlier key that cannot be given back; the text names the line at fault and never a value
// of a patient.
class KeyRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A patient as the archive stores it: name and ID as stored, in their columns' character sets.
struct StoredPatient {
    std::string Name;
    std::string Id;
    std::string NameCharacterSet = "NONE";
    std::string IdCharacterSet = "NONE";
};

// The generated identities an earlier run gave, read back from the re-identification key it
// wrote, so that a patient gets the same identity in every copy.
class EarlierIdentities {
public:
    // Throws KeyRefused when the text is not a key this program writes.
    static EarlierIdentities FromKeyText(std::string_view text);

    // The number the key gives the patient, whose values the key holds as UTF-8 of them.
    std::optional<std::int32_t> NumberOf(const StoredPatient& patient) const;
    std::int32_t Highest() const { return highest_; } // 0 for a key without patients
    std::size_t Size() const { return lines_.size(); }

    // Throws KeyRefused when a patient of the archive stores, in any letter case, a generated
    // name or ID that the key gives to another patient.
    void CheckAgainst(const std::vector<StoredPatient>& stored) const;

private:
    struct Given {
        std::string Patient; // as PatientKey gives it
        std::size_t Line;
    };
    std::unordered_map<std::string, std::int32_t> numberOf_;
    std::unordered_map<std::int32_t, Given> lines_;
    std::int32_t highest_ = 0;
};

// One text for a stored name and ID, which no other pair gives.
std::string PatientKey(std::string_view name, std::string_view id);

} // namespace kestrin
