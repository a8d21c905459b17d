#include "cli/IdentityKeyFile.h"

#include <string_view>
#include <unordered_map>

namespace kestrin {
namespace {

std::string CsvField(std::string text) {
    // A spreadsheet would run a field that starts like a formula; the quote keeps it text. A
    // value that begins with a quote gets one too, so that reading the key back is exact.
    if (!text.empty() && std::string_view("=+-@\t\r'").find(text.front()) != std::string::npos) {
        text.insert(0, 1, '\'');
    }
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return quoted + "\"";
}

} // namespace

std::string WriteIdentityKey(const KeyFilePlace& place,
                             const std::vector<IdentityKeyEntry>& entries) {
    // A patient the scan met twice has one identity, that of the first meeting, and one line.
    std::vector<IdentityKeyEntry> patients;
    std::unordered_map<std::string, std::size_t> patientAt;
    for (const IdentityKeyEntry& entry : entries) {
        const auto [at, added] = patientAt.emplace(entry.GeneratedName, patients.size());
        if (added) {
            patients.push_back(entry);
        } else {
            patients[at->second].Rows += entry.Rows;
        }
    }
    std::string text = "Generated name,Generated ID,Original name,Original ID,Rows\r\n";
    for (const IdentityKeyEntry& entry : patients) {
        text += CsvField(entry.GeneratedName) + "," + CsvField(entry.GeneratedId) + "," +
                CsvField(entry.OriginalName) + "," + CsvField(entry.OriginalId) + "," +
                std::to_string(entry.Rows) + "\r\n";
    }
    return place.Write(text);
}

} // namespace kestrin
