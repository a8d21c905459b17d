#include "engine/PatternSearch.h"

#include <algorithm>
#include <numeric>

namespace kestrin {

PatternSearch::PatternSearch(const std::vector<SearchPattern>& patterns) {
    for (const SearchPattern& pattern : patterns) {
        Add(pattern.Folded, pattern.Kind, pattern.Value, pattern.ValueLength);
    }
    Build();
}

void PatternSearch::Add(std::string_view folded, Encoding kind, std::uint32_t value,
                        std::uint16_t valueLength) {
    if (folded.empty()) {
        return;
    }
    const auto length =
        static_cast<std::uint32_t>(std::min<std::size_t>(folded.size(), kLengthMask));
    entries_.push_back({static_cast<std::uint32_t>(bytes_.size()), value,
                        length | (static_cast<std::uint32_t>(kind) << 30)});
    bytes_.append(folded.substr(0, length));
    if (value >= valueLengths_.size()) {
        valueLengths_.resize(std::size_t{value} + 1);
    }
    valueLengths_[value] = valueLength;
    longest_ = std::max<std::size_t>(longest_, length);
}

void PatternSearch::Build() {
    const auto isLong = [](const Entry& entry) {
        return (entry.Length & kLengthMask) >= kKeyBytes;
    };
    const auto shortBegin = std::stable_partition(entries_.begin(), entries_.end(), isLong);
    longCount_ = static_cast<std::size_t>(shortBegin - entries_.begin());
    int bits = 4;
    while (bits < 24 && (std::size_t{1} << bits) < longCount_) {
        ++bits;
    }
    bucketShift_ = 32 - bits;
    const auto bucketOf = [&](const Entry& entry) {
        return Bucket(KeyAt(bytes_.data() + entry.Offset));
    };
    std::stable_sort(entries_.begin(), shortBegin,
                     [&](const Entry& a, const Entry& b) { return bucketOf(a) < bucketOf(b); });
    bucketStart_.assign((std::size_t{1} << bits) + 1, 0);
    pairs_.fill(0);
    nearPairs_.fill(0);
    longestValueOfShort_ = 0;
    longestValueUnderStride_ = 0;
    for (const Entry& entry : entries_) {
        const std::size_t length = entry.Length & kLengthMask;
        const std::size_t valueLength = View(entry).ValueLength;
        const char* bytes = bytes_.data() + entry.Offset;
        if (length < kKeyBytes) {
            longestValueOfShort_ = std::max(longestValueOfShort_, valueLength);
        } else {
            ++bucketStart_[Bucket(KeyAt(bytes)) + 1];
            Put(pairs_, bytes);
        }
        if (length <= kStride) {
            longestValueUnderStride_ = std::max(longestValueUnderStride_, valueLength);
        } else {
            for (std::size_t at = 0; at < kStride; ++at) {
                Put(nearPairs_, bytes + at);
            }
        }
    }
    std::partial_sum(bucketStart_.begin(), bucketStart_.end(), bucketStart_.begin());
    const auto firstByte = [&](const Entry& entry) {
        return static_cast<unsigned char>(bytes_[entry.Offset]);
    };
    std::stable_sort(shortBegin, entries_.end(),
                     [&](const Entry& a, const Entry& b) { return firstByte(a) < firstByte(b); });
    shortStart_.fill(0);
    for (auto e = shortBegin; e != entries_.end(); ++e) {
        ++shortStart_[firstByte(*e) + 1u];
    }
    shortStart_[0] = static_cast<std::uint32_t>(longCount_);
    std::partial_sum(shortStart_.begin(), shortStart_.end(), shortStart_.begin());
    entries_.shrink_to_fit();
    bytes_.shrink_to_fit();
    valueLengths_.shrink_to_fit();
}

} // namespace kestrin
