/*
 * Builds the tables a PatternSearch finds with, in two passes that must see the same patterns in
 * the same order. Planning counts each pattern into its group's counter: a hash bucket of its
 * first four bytes, or its first byte when it is shorter. Placing turns the counts into start
 * places, and each Add writes its entry at its group's counter and advances it. Build then moves
 * the counters back to starts, checks that every entry lies in its group, and fills the two-byte
 * filters the search skips text with.
 */
#include "check/PatternSearch.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace kestrin {
namespace {

// How far back the forms of one value look for bytes to share.
constexpr std::size_t kShareWindow = 1024;

} // namespace

PatternSearch::PatternSearch(const std::vector<SearchPattern>& patterns) {
    StartPlanning(patterns.size());
    for (const SearchPattern& pattern : patterns) {
        Plan(pattern.Folded);
    }
    // Nothing is reserved up front, so bytes_ grows as the patterns' bytes are appended.
    StartPlacing(0);
    for (const SearchPattern& pattern : patterns) {
        Add(pattern.Folded, pattern.Kind, pattern.Value, pattern.ValueLength);
    }
    Build();
}

void PatternSearch::StartPlanning(std::size_t expectedPatterns) {
    *this = PatternSearch();
    // About two long patterns a bucket.
    int bits = 4;
    // The smallest bits from 4 to 24 for which 2 << bits reaches the count. For 100 patterns, 32
    // and 64 fall short and 128 does, so bits is 6: 64 buckets and a shift of 26, which keeps the
    // hash's top six bits.
    while (bits < 24 && (std::size_t{2} << bits) < expectedPatterns) {
        ++bits;
    }
    bucketShift_ = 32 - bits;
    // One place more than the buckets: the extra one is never counted into, and after the scan it
    // is the end of the last bucket.
    bucketStart_.assign((std::size_t{1} << bits) + 1, 0);
}

void PatternSearch::Plan(std::string_view folded) {
    if (!folded.empty()) {
        // Only counts here; an empty pattern is neither counted here nor placed in Add.
        ++CounterOf(folded);
        longCount_ += folded.size() >= kKeyBytes;
    }
}

void PatternSearch::StartPlacing(std::size_t bytes) {
    // Counts become the first place of each bucket and of each first byte.
    std::exclusive_scan(bucketStart_.begin(), bucketStart_.end(), bucketStart_.begin(),
                        std::uint32_t{0});
    // Short patterns start after all the long ones, so entries_ holds the long patterns by bucket,
    // then the short ones by first byte. The 257th counter is never counted into, so its start is
    // the total. Bucket counts 2, 0, 1 and the spare 0 become starts 0, 2, 2, 3.
    std::exclusive_scan(shortStart_.begin(), shortStart_.end(), shortStart_.begin(),
                        static_cast<std::uint32_t>(longCount_));
    entries_.resize(shortStart_.back());
    bytes_.reserve(bytes);
    placing_ = true;
}

void PatternSearch::Add(std::string_view folded, Encoding kind, std::uint32_t value,
                        std::uint16_t valueLength) {
    if (folded.empty()) {
        return;
    }
    // A length is kept in the low 28 bits of Entry::Length, so a longer pattern is cut to what
    // fits.
    folded = folded.substr(0, std::min<std::size_t>(folded.size(), kLengthMask));
    const auto zeroAt = [&](std::size_t first) {
        for (std::size_t i = first; i < folded.size(); i += 2) {
            if (folded[i] != '\0') {
                return false;
            }
        }
        return true;
    };
    Packing packing = Whole;
    // Only an even length can alternate with zero bytes. "A\0B\0" is ZeroAfter and keeps "AB",
    // "\0A\0B" is ZeroBefore, and a pattern of zeros alone counts as ZeroAfter.
    if (folded.size() % 2 == 0) {
        packing = zeroAt(1) ? ZeroAfter : zeroAt(0) ? ZeroBefore : Whole;
    }
    std::string packed;
    if (packing != Whole) {
        packed.reserve(folded.size() / 2);
        for (std::size_t i = packing == ZeroBefore ? 1 : 0; i < folded.size(); i += 2) {
            packed.push_back(folded[i]);
        }
    }
    const std::string_view kept = packing == Whole ? folded : std::string_view(packed);
    // A new value, or more than kShareWindow bytes since that value's start, opens a new window;
    // this bounds how far find looks.
    if (value != lastValue_ || bytes_.size() - lastValueStart_ > kShareWindow) {
        lastValue_ = value;
        lastValueStart_ = static_cast<std::uint32_t>(bytes_.size());
    }
    // A form already contained in the window reuses its bytes: after "ANNA", a later form "ANN" of
    // the same value takes the offset of "ANNA".
    std::size_t offset = std::string_view(bytes_).substr(lastValueStart_).find(kept);
    if (offset == std::string_view::npos) {
        offset = bytes_.size();
        bytes_.append(kept);
    } else {
        offset += lastValueStart_;
    }
    const auto length = static_cast<std::uint32_t>(folded.size());
    const Entry entry{static_cast<std::uint32_t>(offset), value,
                      length | (static_cast<std::uint32_t>(packing) << 28) |
                          (static_cast<std::uint32_t>(kind) << 30)};
    if (!placing_) {
        throw std::logic_error("A search pattern was added that was not planned");
    }
    // The counter is found from the unpacked bytes, as Plan found it; after the write it stands at
    // the group's next place.
    std::uint32_t& place = CounterOf(folded);
    if (place >= entries_.size()) {
        throw std::logic_error("A search pattern was added that was not planned");
    }
    entries_[place++] = entry;
    if (value >= valueLengths_.size()) {
        valueLengths_.resize(std::size_t{value} + 1);
    }
    // The value's length is kept once, by value, so each later form of the value overwrites it.
    valueLengths_[value] = valueLength;
    longest_ = std::max<std::size_t>(longest_, length);
}

void PatternSearch::Build() {
    const auto require = [](bool placed) {
        if (!placed) {
            throw std::logic_error("Search patterns were added other than planned");
        }
    };
    require(placing_);
    placing_ = false;
    // Each counter now stands at the next one's start: move them back by one.
    std::copy_backward(bucketStart_.begin(), bucketStart_.end() - 1, bucketStart_.end());
    // In the example above, the counters stand at 2, 2, 3, 3 after every Add and become 0, 2, 2, 3
    // again; the last one was never advanced and already held the total.
    bucketStart_[0] = 0;
    std::copy_backward(shortStart_.begin(), shortStart_.end() - 1, shortStart_.end());
    shortStart_[0] = static_cast<std::uint32_t>(longCount_);
    // Every place is taken, each by a pattern of its own group.
    for (std::size_t bucket = 0; bucket + 1 < bucketStart_.size(); ++bucket) {
        for (std::uint32_t e = bucketStart_[bucket]; e < bucketStart_[bucket + 1]; ++e) {
            require(LengthOf(entries_[e]) >= kKeyBytes && Bucket(KeyOf(entries_[e])) == bucket);
        }
    }
    for (std::size_t first = 0; first + 1 < shortStart_.size(); ++first) {
        for (std::uint32_t e = shortStart_[first]; e < shortStart_[first + 1]; ++e) {
            const std::size_t length = LengthOf(entries_[e]);
            require(length > 0 && length < kKeyBytes &&
                    static_cast<unsigned char>(Head(entries_[e])[0]) == first);
        }
    }
    pairs_.fill(0);
    nearPairs_.fill(0);
    longestValueOfShort_ = 0;
    longestValueUnderStride_ = 0;
    for (const Entry& entry : entries_) {
        const std::size_t length = LengthOf(entry);
        const std::size_t valueLength = View(entry).ValueLength;
        // Head restores the zero bytes of packed patterns, so the filters test bytes as they stand
        // in a text.
        const std::array<char, kHeadBytes> head = Head(entry);
        if (length < kKeyBytes) {
            longestValueOfShort_ = std::max(longestValueOfShort_, valueLength);
        } else {
            // Only long patterns are reached through pairs_; short ones are looked up by their
            // first byte.
            Put(pairs_, head.data());
        }
        // A pattern of five bytes or more puts the pair at each of its first four positions in
        // nearPairs_, so a stride of four always lands on one of them. The value lengths of the
        // other patterns tell the search when it may skip them.
        if (length <= kStride) {
            longestValueUnderStride_ = std::max(longestValueUnderStride_, valueLength);
        } else {
            for (std::size_t at = 0; at < kStride; ++at) {
                Put(nearPairs_, head.data() + at);
            }
        }
    }
    // Shrinking copies: only room well beyond what was used is worth it.
    const auto shrink = [](auto& items) {
        // For 800 entries, capacity is given back only when more than 100 places are spare.
        if (items.capacity() - items.size() > items.size() / 8) {
            items.shrink_to_fit();
        }
    };
    shrink(entries_);
    shrink(bytes_);
    shrink(valueLengths_);
}

} // namespace kestrin
