/*
 * Builds a search index over many folded byte patterns. All pattern bytes live in one buffer, in
 * which a form may reuse bytes another form of the same value already stored; each entry holds an
 * offset, the value's number, and a word packing length, packing and encoding. Entries are
 * counting-sorted, long patterns by hash bucket, then short ones by first byte: either counted
 * beforehand (StartPlanning, Plan for each, StartPlacing, Add for each, Build) and placed as
 * added, or appended by Add and moved into place by Build. Build then turns counters back into
 * starts and fills the pair tables and longest-value figures.
 */
#include "engine/PatternSearch.h"

#include <algorithm>
#include <numeric>

namespace kestrin {
namespace {

// How far back the forms of one value look for bytes to share.
constexpr std::size_t kShareWindow = 1024;

} // namespace

PatternSearch::PatternSearch(const std::vector<SearchPattern>& patterns) {
    for (const SearchPattern& pattern : patterns) {
        Add(pattern.Folded, pattern.Kind, pattern.Value, pattern.ValueLength);
    }
    Build();
}

void PatternSearch::ChooseBuckets(std::size_t longPatterns) {
    // About two long patterns a bucket.
    int bits = 4;
    // Fewest bits from 4 to 24 with twice the buckets reaching the count: 100 long patterns give 6
    // bits, 64 buckets and a shift of 26.
    while (bits < 24 && (std::size_t{2} << bits) < longPatterns) {
        ++bits;
    }
    bucketShift_ = 32 - bits;
    // One slot past the buckets holds the end of the last one.
    bucketStart_.assign((std::size_t{1} << bits) + 1, 0);
    shortStart_.fill(0);
}

void PatternSearch::StartPlanning(std::size_t expectedPatterns) {
    *this = PatternSearch();
    ChooseBuckets(expectedPatterns);
}

void PatternSearch::Plan(std::string_view folded) {
    if (!folded.empty()) {
        ++CounterOf(folded);
        longCount_ += folded.size() >= kKeyBytes;
    }
}

void PatternSearch::StartPlacing(std::size_t bytes) {
    // Counts become the first place of each bucket and of each first byte.
    std::exclusive_scan(bucketStart_.begin(), bucketStart_.end(), bucketStart_.begin(),
                        std::uint32_t{0});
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
    // The length has to fit the bits the entry keeps for it.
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
    // An even-length form whose every second byte is zero is stored at half size: "A\0B\0" is kept
    // as "AB" with ZeroAfter, "\0A\0B" as "AB" with ZeroBefore.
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
    // Sharing restarts at a new value, or once more than kShareWindow bytes were stored since the
    // value's start.
    if (value != lastValue_ || bytes_.size() - lastValueStart_ > kShareWindow) {
        lastValue_ = value;
        lastValueStart_ = static_cast<std::uint32_t>(bytes_.size());
    }
    // A form already present in the window, such as a part of an earlier form, takes no new bytes.
    std::size_t offset = std::string_view(bytes_).substr(lastValueStart_).find(kept);
    if (offset == std::string_view::npos) {
        offset = bytes_.size();
        bytes_.append(kept);
    } else {
        offset += lastValueStart_;
    }
    const auto length = static_cast<std::uint32_t>(folded.size());
    // Length in the low bits, packing from bit 28, encoding from bit 30; the length is that of the
    // unpacked form.
    const Entry entry{static_cast<std::uint32_t>(offset), value,
                      length | (static_cast<std::uint32_t>(packing) << 28) |
                          (static_cast<std::uint32_t>(kind) << 30)};
    if (placing_) {
        // Writes at its group's counter, then moves the counter on to the next free place.
        entries_[CounterOf(folded)++] = entry;
    } else {
        entries_.push_back(entry);
    }
    if (value >= valueLengths_.size()) {
        valueLengths_.resize(std::size_t{value} + 1);
    }
    // The last length added for a value is the one kept.
    valueLengths_[value] = valueLength;
    longest_ = std::max<std::size_t>(longest_, length);
}

void PatternSearch::Build() {
    if (!placing_) {
        // Entries were only appended, so they are counted, their starts are taken, and each is
        // moved into place here.
        const auto isLong = [](const Entry& entry) { return LengthOf(entry) >= kKeyBytes; };
        longCount_ =
            static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), isLong));
        ChooseBuckets(longCount_);
        // Long patterns by bucket, then short ones by first byte, each in the order added.
        const auto counterOf = [&](const Entry& entry) -> std::uint32_t& {
            const std::array<char, kHeadBytes> head = Head(entry);
            return CounterOf(std::string_view(head.data(), std::min(LengthOf(entry), kHeadBytes)));
        };
        for (const Entry& entry : entries_) {
            ++counterOf(entry);
        }
        std::exclusive_scan(bucketStart_.begin(), bucketStart_.end(), bucketStart_.begin(),
                            std::uint32_t{0});
        std::exclusive_scan(shortStart_.begin(), shortStart_.end(), shortStart_.begin(),
                            static_cast<std::uint32_t>(longCount_));
        // Each entry is then moved to its place, one cycle of the permutation at a time: a list
        // of places costs a third of a second list of entries.
        std::vector<std::uint32_t> place(entries_.size());
        for (std::size_t e = 0; e < entries_.size(); ++e) {
            place[e] = counterOf(entries_[e])++;
        }
        for (std::uint32_t e = 0; e < entries_.size(); ++e) {
            // Each swap puts one entry where it belongs: places 2, 0, 1 are sorted after two swaps
            // at index 0.
            while (place[e] != e) {
                const std::uint32_t to = place[e];
                std::swap(entries_[e], entries_[to]);
                std::swap(place[e], place[to]);
            }
        }
    }
    placing_ = false;
    // Each counter now stands at the next one's start: move them back by one.
    std::copy_backward(bucketStart_.begin(), bucketStart_.end() - 1, bucketStart_.end());
    bucketStart_[0] = 0;
    std::copy_backward(shortStart_.begin(), shortStart_.end() - 1, shortStart_.end());
    shortStart_[0] = static_cast<std::uint32_t>(longCount_);
    pairs_.fill(0);
    nearPairs_.fill(0);
    longestValueOfShort_ = 0;
    longestValueUnderStride_ = 0;
    for (const Entry& entry : entries_) {
        const std::size_t length = LengthOf(entry);
        const std::size_t valueLength = View(entry).ValueLength;
        const std::array<char, kHeadBytes> head = Head(entry);
        // Short patterns only raise the longest value they stand for; long ones record the pair at
        // their start in pairs_.
        if (length < kKeyBytes) {
            longestValueOfShort_ = std::max(longestValueOfShort_, valueLength);
        } else {
            Put(pairs_, head.data());
        }
        // A pattern longer than kStride records the pair at each of its first kStride positions in
        // nearPairs_.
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
        // Shrinks only when spare room passes an eighth of the size: 800 used of 1000 (200 spare,
        // above 100) shrinks.
        if (items.capacity() - items.size() > items.size() / 8) {
            items.shrink_to_fit();
        }
    };
    shrink(entries_);
    shrink(bytes_);
    shrink(valueLengths_);
}

} // namespace kestrin
