#include "engine/PatternSearch.h"

#include <algorithm>
#include <cstring>

namespace kestrin {

PatternSearch::PatternSearch(std::vector<SearchPattern> patterns) {
    patterns.erase(std::remove_if(patterns.begin(), patterns.end(),
                                  [](const SearchPattern& p) { return p.Folded.empty(); }),
                   patterns.end());
    patterns_ = std::move(patterns);
    for (const SearchPattern& pattern : patterns_) {
        longest_ = std::max(longest_, pattern.Folded.size());
    }
    indexed_ = patterns_.size() > kFewPatterns;
    if (!indexed_) {
        return;
    }
    int bits = 12;
    while (bits < 22 && (std::size_t{1} << bits) < patterns_.size() * 64) {
        ++bits;
    }
    slotShift_ = 32 - bits;
    bitmap_.assign(std::size_t{1} << bits, false);
    byFirstByte_.resize(256);
    for (std::uint32_t i = 0; i < patterns_.size(); ++i) {
        const std::string& bytes = patterns_[i].Folded;
        if (bytes.size() >= kIndexed) {
            const std::uint32_t key = KeyAt(bytes.data());
            byKey_[key].push_back(i);
            bitmap_[Slot(key)] = true;
        } else {
            byFirstByte_[static_cast<unsigned char>(bytes[0])].push_back(i);
        }
    }
}

std::uint32_t PatternSearch::KeyAt(const char* bytes) {
    std::uint32_t key = 0;
    std::memcpy(&key, bytes, sizeof key);
    return key;
}

void PatternSearch::MatchAt(std::string_view folded, std::size_t position,
                            const Found& found) const {
    const std::string_view rest = folded.substr(position);
    for (const std::uint32_t index : byFirstByte_[static_cast<unsigned char>(rest[0])]) {
        if (rest.starts_with(patterns_[index].Folded)) {
            found(position, patterns_[index]);
        }
    }
    if (rest.size() < kIndexed) {
        return;
    }
    const std::uint32_t key = KeyAt(rest.data());
    if (!bitmap_[Slot(key)]) {
        return;
    }
    if (const auto candidates = byKey_.find(key); candidates != byKey_.end()) {
        for (const std::uint32_t index : candidates->second) {
            if (rest.starts_with(patterns_[index].Folded)) {
                found(position, patterns_[index]);
            }
        }
    }
}

void PatternSearch::ForEachMatch(std::string_view folded, std::size_t from, std::size_t to,
                                 const Found& found) const {
    to = std::min(to, folded.size());
    if (from >= to) {
        return;
    }
    if (indexed_) {
        for (std::size_t i = from; i < to; ++i) {
            MatchAt(folded, i, found);
        }
        return;
    }
    for (const SearchPattern& pattern : patterns_) {
        const std::size_t size = pattern.Folded.size();
        const char* const end = folded.data() + std::min(folded.size(), to - 1 + size);
        for (const char* at = folded.data() + from; at + size <= end;) {
            const void* hit =
                memmem(at, static_cast<std::size_t>(end - at), pattern.Folded.data(), size);
            if (hit == nullptr) {
                break;
            }
            const char* const start = static_cast<const char*>(hit);
            found(static_cast<std::size_t>(start - folded.data()), pattern);
            at = start + 1;
        }
    }
}

} // namespace kestrin
