#pragma once

#include "engine/IdentityForms.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrin {

// One form of one value: the bytes looked for, and which value they stand for.
struct SearchPattern {
    std::string Folded;
    Encoding Kind = Encoding::Bytes;
    std::uint32_t Value = 0;
    std::uint16_t ValueLength = 0; // characters of the value this is a form of
};

// Finds every one of many byte patterns, of any length, in a letter-case-folded text. Many
// patterns are indexed by their first bytes; a few are each looked for on their own.
class PatternSearch {
public:
    PatternSearch() = default;
    explicit PatternSearch(std::vector<SearchPattern> patterns);

    bool Empty() const { return patterns_.empty(); }
    std::size_t Longest() const { return longest_; }

    // Calls found for each pattern that starts at a position in [from, to) of the text; a
    // pattern may end after to, within the text.
    using Found = std::function<void(std::size_t position, const SearchPattern&)>;
    void ForEachMatch(std::string_view folded, std::size_t from, std::size_t to,
                      const Found& found) const;

private:
    static constexpr std::size_t kIndexed = 4; // bytes of the key of long patterns
    static constexpr std::size_t kFewPatterns = 8;
    static std::uint32_t KeyAt(const char* bytes);
    std::size_t Slot(std::uint32_t key) const { return (key * 2654435761u) >> slotShift_; }
    void MatchAt(std::string_view folded, std::size_t position, const Found& found) const;

    std::vector<SearchPattern> patterns_;
    bool indexed_ = false;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> byKey_; // long patterns
    std::vector<bool> bitmap_; // of the keys' slots, sized to the number of patterns
    int slotShift_ = 32;
    std::vector<std::vector<std::uint32_t>> byFirstByte_; // patterns of 1 to 3 bytes
    std::size_t longest_ = 0;
};

} // namespace kestrin
