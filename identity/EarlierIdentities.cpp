/*
 * Reads back a re-identification key written by an earlier run, so that patients it lists keep
 * their generated identities. FromKeyText parses the CSV with CsvReader, checks the heading and
 * every record, and fills two matching maps: PatientKey text to generated number, and number to
 * that patient text and the line that gave it. It also keeps the highest number. NumberOf looks a
 * stored patient up under the texts KeyTextsOf gives. CheckAgainst refuses the key when another
 * patient of the archive already stores one of its identities. Every refusal is a KeyRefused
 * naming a line.
 */
#include "identity/EarlierIdentities.h"

#include "identity/IdentityKey.h"
#include "text/CaseFold.h"
#include "text/CharacterSetText.h"
#include "text/Text1252.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace kestrin {
namespace {

// The first record must equal these five fields exactly, in this order and byte for byte.
constexpr std::array<std::string_view, 5> kHeading = {"Generated name", "Generated ID",
                                                      "Original name", "Original ID", "Rows"};
// Our numbers start at 100000 and grow by one a patient: nine digits leave every new number of a
// later run room below the counter's limit.
constexpr std::size_t kMostDigits = 9;

struct Record {
    std::vector<std::string> Fields;
    std::size_t Line = 0; // where it starts, from 1
};

std::string AtLine(std::size_t line, const std::string& text) {
    return "line " + std::to_string(line) + ": " + text;
}

// RFC 4180 records, as the key's writer makes them; a line end is CRLF or LF.
class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {}

    // Returns false only once all text is read, so a final line end yields no empty last record. A
    // last record without a line end is still returned.
    bool Next(Record& record) {
        if (at_ >= text_.size()) {
            return false;
        }
        // record.Line is the line the record starts on. line_ also counts line ends inside quoted
        // fields, so later records still get their true line numbers.
        record = {{}, line_};
        while (true) {
            record.Fields.push_back(Field(record.Line));
            if (at_ >= text_.size()) {
                return true;
            }
            const char c = text_[at_++];
            if (c == ',') {
                continue;
            }
            // After a field, only a comma, LF or CRLF may follow. An unquoted field already stops
            // at these, so the refusal below can only follow a closing quote, as in "ab"c.
            if (c == '\r' && at_ < text_.size() && text_[at_] == '\n') {
                ++at_;
            } else if (c != '\n') {
                throw KeyRefused(AtLine(record.Line, "a quoted field goes on after its end"));
            }
            ++line_;
            return true;
        }
    }

private:
    std::string Field(std::size_t recordLine) {
        std::string field;
        // An unquoted field runs up to a comma, LF or CRLF, and ",," gives an empty field. A quote
        // or a lone CR inside it is refused.
        if (at_ >= text_.size() || text_[at_] != '"') {
            for (; at_ < text_.size() && text_[at_] != ',' && text_[at_] != '\n'; ++at_) {
                const bool lineEnd =
                    text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n';
                if (lineEnd) {
                    break;
                }
                if (text_[at_] == '"' || text_[at_] == '\r') {
                    throw KeyRefused(AtLine(recordLine, "a quote or a lone CR in a field that is "
                                                        "not quoted"));
                }
                field += text_[at_];
            }
            return field;
        }
        // Inside quotes, a doubled quote stands for one quote and the first single quote closes
        // the field. For example, "a""b" reads as a"b.
        for (++at_; at_ < text_.size(); ++at_) {
            if (text_[at_] == '"') {
                if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
                    field += '"';
                    ++at_;
                    continue;
                }
                ++at_;
                return field;
            }
            // A line end inside quotes stays in the value and is counted toward later line
            // numbers.
            line_ += text_[at_] == '\n';
            field += text_[at_];
        }
        throw KeyRefused(AtLine(recordLine, "a quoted field is not closed"));
    }

    std::string_view text_;
    // Offset of the next unread character.
    std::size_t at_ = 0;
    // The line that at_ is on, counted from 1.
    std::size_t line_ = 1;
};

// The number after the prefix: decimal, no sign and no leading zero.
std::optional<std::int32_t> NumberAfter(std::string_view text, std::string_view prefix) {
    if (!text.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string_view digits = text.substr(prefix.size());
    // At most nine digits keeps every number below 1,000,000,000, well inside int32, so from_chars
    // cannot overflow. Refusing a leading zero gives each number only one spelling.
    if (digits.empty() || digits.size() > kMostDigits || (digits[0] == '0' && digits.size() > 1)) {
        return std::nullopt;
    }
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Everything after the prefix must be taken by the number, so a value such as prefix + "12ab"
    // is refused.
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

// The patient as a key names it (PatientKey of its texts): converted from its columns'
// character sets, and as keys of earlier versions hold it, which read every archive as
// Windows-1252.
std::vector<std::string> KeyTextsOf(const StoredPatient& patient) {
    std::vector<std::string> texts = {
        PatientKey(Utf8FromCharacterSet(patient.Name, patient.NameCharacterSet),
                   Utf8FromCharacterSet(patient.Id, patient.IdCharacterSet))};
    // A second text reads the same bytes as WIN1252 and is added only when it differs, so NumberOf
    // and CheckAgainst try one or two texts per patient.
    std::string earlier = PatientKey(Utf8FromCharacterSet(patient.Name, "WIN1252"),
                                     Utf8FromCharacterSet(patient.Id, "WIN1252"));
    if (earlier != texts.front()) {
        texts.push_back(std::move(earlier));
    }
    return texts;
}

// The key's writer puts a quote before a value that a spreadsheet would run as a formula, or
// that begins with a quote itself.
std::string_view WithoutGuard(std::string_view field) {
    // Drops one leading quote only when a guarded character follows it: "'+1" becomes "+1" and
    // "''x" becomes "'x", while "'abc" stays whole.
    if (field.size() > 1 && field[0] == '\'' &&
        std::string_view("=+-@\t\r'").find(field[1]) != std::string_view::npos) {
        field.remove_prefix(1);
    }
    return field;
}

} // namespace

std::string PatientKey(std::string_view name, std::string_view id) {
    // Putting the name's length first keeps pairs apart: ("ab","c") gives "2:abc" and ("a","bc")
    // gives "1:abc".
    return std::to_string(name.size()) + ":" + std::string(name) + std::string(id);
}

EarlierIdentities EarlierIdentities::FromKeyText(std::string_view text) {
    EarlierIdentities key;
    CsvReader reader(text);
    Record record;
    if (!reader.Next(record) ||
        !std::equal(record.Fields.begin(), record.Fields.end(), kHeading.begin(), kHeading.end())) {
        throw KeyRefused(AtLine(1, "not the heading of a key file (" + std::string(kHeading[0]) +
                                       "," + std::string(kHeading[1]) + ",...)"));
    }
    while (reader.Next(record)) {
        // A blank line reads as one empty field, so it is refused here as well.
        if (record.Fields.size() != kHeading.size()) {
            throw KeyRefused(AtLine(record.Line, std::to_string(record.Fields.size()) +
                                                     " columns where the heading has 5"));
        }
        const std::optional<std::int32_t> number =
            NumberAfter(record.Fields[0], kGeneratedNamePrefix);
        // Comparing the optionals also refuses an ID with no valid number, or with a number other
        // than the name's.
        if (!number || NumberAfter(record.Fields[1], kGeneratedIdPrefix) != number) {
            throw KeyRefused(AtLine(record.Line, "the generated name and ID are not \"Patient\" "
                                                 "and \"ID\" followed by the same number"));
        }
        // Only the original name and ID may carry the guard quote. The generated values and the
        // row count are checked as they stand.
        const std::string_view name = WithoutGuard(record.Fields[2]);
        const std::string_view id = WithoutGuard(record.Fields[3]);
        if (!IsUtf8(name) || !IsUtf8(id)) {
            throw KeyRefused(AtLine(record.Line, "the original name or ID is not UTF-8 text"));
        }
        // The row count must be digits only; its value is not kept.
        if (record.Fields[4].empty() ||
            record.Fields[4].find_first_not_of("0123456789") != std::string::npos) {
            throw KeyRefused(AtLine(record.Line, "the rows are not a number"));
        }
        std::string patient = PatientKey(name, id);
        // Each generated number and each patient may appear only once. The message names the
        // earlier line, never a value.
        if (const auto taken = key.lines_.find(*number); taken != key.lines_.end()) {
            throw KeyRefused(AtLine(record.Line, "the generated identity of line " +
                                                     std::to_string(taken->second.Line) +
                                                     " is given a second time"));
        }
        if (const auto known = key.numberOf_.find(patient); known != key.numberOf_.end()) {
            // lines_.at finds its entry, because each numberOf_ entry is added together with a
            // lines_ entry for the same number.
            throw KeyRefused(
                AtLine(record.Line, "the patient of line " +
                                        std::to_string(key.lines_.at(known->second).Line) +
                                        " is given a second identity"));
        }
        key.numberOf_.emplace(patient, *number);
        key.lines_.emplace(*number, Given{std::move(patient), record.Line});
        // highest_ stays 0 when the key holds only its heading.
        key.highest_ = std::max(key.highest_, *number);
    }
    return key;
}

std::optional<std::int32_t> EarlierIdentities::NumberOf(const StoredPatient& patient) const {
    // The text from the columns' declared character sets is tried first, then the WIN1252 one; the
    // first match wins.
    for (const std::string& texts : KeyTextsOf(patient)) {
        if (const auto found = numberOf_.find(texts); found != numberOf_.end()) {
            return found->second;
        }
    }
    return std::nullopt;
}

void EarlierIdentities::CheckAgainst(const std::vector<StoredPatient>& stored) const {
    for (const StoredPatient& patient : stored) {
        // Both the stored name and the stored ID are folded to one case along with their prefix,
        // so a value that differs from a generated identity only in letter case still counts as
        // that identity.
        for (const auto& [value, prefix] :
             {std::pair{&patient.Name, FoldCase1252(std::string(kGeneratedNamePrefix))},
              std::pair{&patient.Id, FoldCase1252(std::string(kGeneratedIdPrefix))}}) {
            const std::optional<std::int32_t> number = NumberAfter(FoldCase1252(*value), prefix);
            // A value that does not parse as prefix plus number, or a number the key does not
            // give, passes.
            const auto given = number ? lines_.find(*number) : lines_.end();
            const std::vector<std::string> texts = KeyTextsOf(patient);
            // Refused only when the key gives this number to a patient whose text matches neither
            // text of this one. A patient that holds its own generated identity passes.
            if (given != lines_.end() &&
                std::find(texts.begin(), texts.end(), given->second.Patient) == texts.end()) {
                // The message names the key's line, never the archive's patient.
                throw KeyRefused(AtLine(given->second.Line,
                                        "the archive already holds this generated identity for "
                                        "another patient, who would share it"));
            }
        }
    }
}

} // namespace kestrin
