#pragma once

#include "check/IdentityForms.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// One form of one value: the bytes looked for, and which value they stand for.
struct SearchPattern {
    std::string Folded;
    Encoding Kind = Encoding::Bytes;
    std::uint32_t Value = 0;
    std::uint16_t ValueLength = 0; // characters of the value this is a form of
};

// A pattern as a search reports it.
struct PatternView {
    std::size_t Length = 0; // bytes of the text it covers
    Encoding Kind = Encoding::Bytes;
    std::uint32_t Value = 0;
    std::uint16_t ValueLength = 0;
};

// Finds every one of many byte patterns, of any length, in a letter-case-folded text. The
// patterns' bytes lie in one block and each costs a few words more, so millions of them fit; a
// table of the patterns' first two bytes passes over most positions of a text at once. A pattern
// with a zero byte in every other place (two-byte text of the first 256 characters) keeps only
// its other bytes, and the forms of one value share the bytes they have in common.
class PatternSearch {
public:
    PatternSearch() = default;
    explicit PatternSearch(const std::vector<SearchPattern>& patterns);

    // A search is made in two passes over the same patterns, in the same order, and so needs
    // no room beyond its own: Plan counts each pattern (about expectedPatterns in all),
    // StartPlacing makes room for them (and about bytes of them), each Add then puts its pattern
    // in its place, and Build makes the search. Patterns added other than planned are refused.
    void StartPlanning(std::size_t expectedPatterns);
    void Plan(std::string_view folded);
    void StartPlacing(std::size_t bytes);
    void Add(std::string_view folded, Encoding kind, std::uint32_t value,
             std::uint16_t valueLength);
    void Build();

    bool Empty() const { return entries_.empty(); }
    std::size_t Longest() const { return longest_; }

    // Calls found(position, PatternView) for each pattern that starts at a position in
    // [from, to) of the text; a pattern may end after to, within the text. Patterns of values
    // shorter than shortest characters may be left out.
    template <typename Found>
    void ForEachMatch(std::string_view folded, std::size_t from, std::size_t to, Found&& found,
                      std::size_t shortest = 0) const;

private:
    static constexpr std::size_t kKeyBytes = 4; // long patterns are found by their first four
    static constexpr std::size_t kStride = 4;   // positions passed over at once, when allowed
    static constexpr std::size_t kHeadBytes = 8;
    // How a pattern's bytes are kept: all of them, or only those between its zero bytes.
    enum Packing : std::uint32_t { Whole = 0, ZeroAfter = 1, ZeroBefore = 2 };
    struct Entry {
        std::uint32_t Offset = 0; // in bytes_
        std::uint32_t Value = 0;
        std::uint32_t Length = 0; // bytes, the packing in bits 28-29, the encoding in the top two
    };
    static constexpr std::uint32_t kLengthMask = (1u << 28) - 1;

    static std::uint32_t KeyAt(const char* bytes) {
        std::uint32_t key = 0;
        std::memcpy(&key, bytes, sizeof key);
        return key;
    }
    static std::size_t LengthOf(const Entry& entry) { return entry.Length & kLengthMask; }
    static Packing PackingOf(const Entry& entry) {
        return static_cast<Packing>((entry.Length >> 28) & 3u);
    }
    // The pattern's first bytes as they stand in a text, zero after its end.
    std::array<char, kHeadBytes> Head(const Entry& entry) const {
        std::array<char, kHeadBytes> head{};
        const char* kept = bytes_.data() + entry.Offset;
        const std::size_t length = std::min(LengthOf(entry), kHeadBytes);
        switch (PackingOf(entry)) {
        case Whole:
            std::memcpy(head.data(), kept, length);
            break;
        case ZeroAfter:
            for (std::size_t i = 0; i < length; i += 2) {
                head[i] = kept[i / 2];
            }
            break;
        case ZeroBefore:
            for (std::size_t i = 1; i < length; i += 2) {
                head[i] = kept[i / 2];
            }
            break;
        }
        return head;
    }
    std::uint32_t KeyOf(const Entry& entry) const {
        return PackingOf(entry) == Whole ? KeyAt(bytes_.data() + entry.Offset)
                                         : KeyAt(Head(entry).data());
    }
    std::size_t Bucket(std::uint32_t key) const { return (key * 2654435761u) >> bucketShift_; }
    // The counter of the pattern's group: its bucket, or for a short one its first byte.
    std::uint32_t& CounterOf(std::string_view folded) {
        return folded.size() >= kKeyBytes ? bucketStart_[Bucket(KeyAt(folded.data()))]
                                          : shortStart_[static_cast<unsigned char>(folded[0])];
    }
    using PairSet = std::array<std::uint64_t, 1024>;
    static bool Holds(const PairSet& set, unsigned char first, unsigned char second) {
        const unsigned pair = first | (second << 8u);
        return (set[pair >> 6] >> (pair & 63)) & 1u;
    }
    static void Put(PairSet& set, const char* bytes) {
        const unsigned pair =
            static_cast<unsigned char>(bytes[0]) | (static_cast<unsigned char>(bytes[1]) << 8u);
        set[pair >> 6] |= std::uint64_t{1} << (pair & 63);
    }
    template <typename Found>
    void LongAt(std::string_view folded, std::size_t position, Found& found) const {
        const std::uint32_t key = KeyAt(folded.data() + position);
        const std::size_t bucket = Bucket(key);
        const std::string_view rest = folded.substr(position);
        for (std::uint32_t e = bucketStart_[bucket]; e < bucketStart_[bucket + 1]; ++e) {
            const Entry& entry = entries_[e];
            if (KeyOf(entry) == key && Matches(entry, rest)) {
                found(position, View(entry));
            }
        }
    }
    PatternView View(const Entry& entry) const {
        return {LengthOf(entry), static_cast<Encoding>(entry.Length >> 30), entry.Value,
                entry.Value < valueLengths_.size() ? valueLengths_[entry.Value] : std::uint16_t{0}};
    }
    bool Matches(const Entry& entry, std::string_view rest) const {
        const std::size_t length = LengthOf(entry);
        if (length > rest.size()) {
            return false;
        }
        const char* kept = bytes_.data() + entry.Offset;
        const Packing packing = PackingOf(entry);
        if (packing == Whole) {
            return std::memcmp(kept, rest.data(), length) == 0;
        }
        const std::size_t zeroFirst = packing == ZeroBefore ? 1 : 0;
        for (std::size_t i = 0; i < length; i += 2) {
            if (rest[i + zeroFirst] != kept[i / 2] || rest[i + 1 - zeroFirst] != '\0') {
                return false;
            }
        }
        return true;
    }

    std::string bytes_;
    std::vector<Entry> entries_;              // long patterns by bucket, then short ones
    std::vector<std::uint16_t> valueLengths_; // by value
    std::uint32_t lastValue_ = 0;             // of the latest pattern added
    std::uint32_t lastValueStart_ = 0;        // where that value's bytes begin in bytes_
    std::vector<std::uint32_t> bucketStart_;  // long patterns' entries of each bucket
    int bucketShift_ = 32;
    PairSet pairs_{};     // the first two bytes of the long patterns
    PairSet nearPairs_{}; // any two bytes among the first five of patterns of five bytes or more
    std::array<std::uint32_t, 257> shortStart_{}; // short patterns' entries by first byte
    // Patterns of fewer than four or five bytes may stand for values this long (cut to a field).
    std::size_t longestValueOfShort_ = 0;
    std::size_t longestValueUnderStride_ = 0;
    std::size_t longCount_ = 0;
    std::size_t longest_ = 0;
    bool placing_ = false; // entries_ has room for every pattern, Add puts each in its place
};

template <typename Found>
void PatternSearch::ForEachMatch(std::string_view folded, std::size_t from, std::size_t to,
                                 Found&& found, std::size_t shortest) const {
    to = std::min(to, folded.size());
    if (entries_.empty() || from >= to) {
        return;
    }
    const auto* text = reinterpret_cast<const unsigned char*>(folded.data());
    if (shortest > longestValueUnderStride_) {
        // Every pattern that counts has five bytes or more: a match starting at any of four
        // positions in a row covers the pair at the last of them.
        for (std::size_t last = from + kStride - 1;
             last < to + kStride - 1 && last + 1 < folded.size(); last += kStride) {
            if (Holds(nearPairs_, text[last], text[last + 1])) {
                for (std::size_t i = last + 1 - kStride; i <= last && i < to; ++i) {
                    if (Holds(pairs_, text[i], text[i + 1]) && i + kKeyBytes <= folded.size()) {
                        LongAt(folded, i, found);
                    }
                }
            }
        }
        return;
    }
    const bool shortOnes = longCount_ < entries_.size() && shortest <= longestValueOfShort_;
    const std::size_t keyEnd = folded.size() >= kKeyBytes ? folded.size() - kKeyBytes + 1 : 0;
    for (std::size_t i = from; i < to; ++i) {
        if (i < keyEnd && Holds(pairs_, text[i], text[i + 1])) {
            LongAt(folded, i, found);
        }
        if (shortOnes) {
            const std::string_view rest = folded.substr(i);
            for (std::uint32_t e = shortStart_[text[i]]; e < shortStart_[text[i] + 1u]; ++e) {
                if (Matches(entries_[e], rest)) {
                    found(i, View(entries_[e]));
                }
            }
        }
    }
}

} // namespace kestrin
