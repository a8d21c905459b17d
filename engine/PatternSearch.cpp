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
    for (std::size_t e = 0; e < longCount_; ++e) {
        ++bucketStart_[bucketOf(entries_[e]) + 1];
        const auto* bytes =
            reinterpret_cast<const unsigned char*>(bytes_.data() + entries_[e].Offset);
        const unsigned pair = bytes[0] | (bytes[1] << 8u);
        pairs_[pair >> 6] |= std::uint64_t{1} << (pair & 63);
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

std::size_t PatternSearch::MemoryBytes() const {
    return bytes_.capacity() + entries_.capacity() * sizeof(Entry) +
           valueLengths_.capacity() * sizeof(std::uint16_t) +
           bucketStart_.capacity() * sizeof(std::uint32_t) + sizeof *this;
}

} // namespace kestrin
