#include "check/StreamSearch.h"

#include "check/HitRules.h"
#include "text/CaseFold.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kestrin {
namespace {

constexpr std::size_t kPiece = 1 << 20;
// In binary content a value of this many characters is no chance run of letters: it counts
// whatever stands beside it, a letter of the bytes around it too. Measured with
// bench/ChanceHits.cpp (20 000 made-up values a length, 32 MiB of each kind of bytes), values
// met anywhere, glued or not: 9.4e-6 per MiB and value at 5 characters in random bytes (1.5
// times as often as standing alone), none from 6 on, none from 4 on in measurement-like bytes.
// Each character more divides the rate by some 26 to 36: at 8 characters under 0.01 chance hits
// are expected in a copy of 100 000 tests of random bytes, at 7 about 0.15.
constexpr std::size_t kLongInBinary = 8;

bool InsideWord(const PatternSearch& words, std::string_view folded, std::size_t position,
                std::size_t length) {
    const std::size_t reach = std::min(position, words.Longest());
    bool inside = false;
    words.ForEachMatch(folded, position - reach, position + 1,
                       [&](std::size_t start, const PatternView& word) {
                           inside = inside || start + word.Length >= position + length;
                       });
    return inside;
}

} // namespace

void ForEachHit(std::string_view raw, std::string_view folded, std::size_t from, std::size_t to,
                const SearchRules& rules,
                const std::function<bool(std::size_t, const PatternView&)>& found) {
    const auto counts = [&rules](const PatternView& pattern) {
        return pattern.ValueLength >= rules.Shortest ||
               (rules.Own != nullptr && pattern.ValueLength >= rules.OwnShortest &&
                std::binary_search(rules.Own->begin(), rules.Own->end(), pattern.Value));
    };
    const std::size_t shortest =
        rules.Own != nullptr ? std::min(rules.Shortest, rules.OwnShortest) : rules.Shortest;
    bool going = true;
    rules.Search->ForEachMatch(
        folded, from, to,
        [&](std::size_t at, const PatternView& pattern) {
            const std::size_t length = pattern.Length;
            const bool aloneNeeded =
                rules.Alone && !(rules.Binary && pattern.ValueLength >= kLongInBinary);
            if (!going || !counts(pattern) ||
                (aloneNeeded && !StandsAlone(raw, at, length, pattern.Kind, rules.Binary)) ||
                InsideGeneratedIdentity(folded, at, length, pattern.Kind) ||
                (rules.Within != nullptr && InsideWord(*rules.Within, folded, at, length))) {
                return;
            }
            going = found(at, pattern);
        },
        shortest);
}

bool HoldsHit(std::string_view raw, const SearchRules& rules) {
    if (rules.Search->Empty()) {
        return false;
    }
    const std::string folded = FoldCase1252(raw);
    bool found = false;
    ForEachHit(raw, folded, 0, raw.size(), rules, [&](std::size_t, const PatternView&) {
        found = true;
        return false;
    });
    return found;
}

StreamSearch::StreamSearch(std::vector<SearchRules> searches)
    : searches_(std::move(searches)), hits_(searches_.size()) {
    std::size_t longest = 1;
    for (const SearchRules& rules : searches_) {
        longest = std::max(longest, rules.Search->Longest());
    }
    tail_ = longest - 1 + kContextAfter;
}

bool StreamSearch::AnyHit() const {
    return std::any_of(hits_.begin(), hits_.end(), [](const auto& hit) { return hit.has_value(); });
}

void StreamSearch::Feed(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t take = std::min(bytes.size(), kPiece);
        raw_.append(bytes.substr(0, take));
        AppendFoldCase1252(folded_, bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (raw_.size() >= start_ + tail_ + kPiece) {
            Search(false);
        }
    }
}

void StreamSearch::Finish() {
    Search(true);
}

void StreamSearch::Search(bool last) {
    const std::size_t end = last ? raw_.size() : raw_.size() - tail_;
    for (std::size_t i = 0; i < searches_.size(); ++i) {
        if (hits_[i] || searches_[i].Search->Empty()) {
            continue;
        }
        ForEachHit(raw_, folded_, start_, end, searches_[i],
                   [&](std::size_t at, const PatternView& pattern) {
                       hits_[i] = Hit{base_ + at, pattern.Value};
                       return false;
                   });
    }
    // What the next piece's hits are judged by stays.
    const std::size_t cut = end > kContextBefore ? end - kContextBefore : 0;
    raw_.erase(0, cut);
    folded_.erase(0, cut);
    base_ += cut;
    start_ = end - cut;
}

bool SearchFile(int file, StreamSearch& search, std::size_t pieceSize, off_t offset) {
    std::string piece(std::clamp<std::size_t>(pieceSize, 1, kPiece), '\0');
    for (;;) {
        const ssize_t n = pread(file, piece.data(), piece.size(), offset);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            search.Finish();
            return true;
        }
        search.Feed(std::string_view(piece.data(), static_cast<std::size_t>(n)));
        offset += n;
    }
}

} // namespace kestrin
