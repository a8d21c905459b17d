#pragma once

#include "check/PatternSearch.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace kestrin {

// One search and the rules its hits are judged by.
struct SearchRules {
    const PatternSearch* Search = nullptr;
    bool Alone = false;                    // a hit counts only with no letter or digit beside it
    std::size_t Shortest = 0;              // values of fewer characters are not looked for
    const PatternSearch* Within = nullptr; // words a hit inside of does not count (schema names)
    bool Binary = false; // neighbours judged as in binary content, long values not at all
    // Values that count from OwnShortest characters on, shorter than Shortest as they may be (a
    // test data file's own patient's); sorted.
    const std::vector<std::uint32_t>* Own = nullptr;
    std::size_t OwnShortest = 0;
};

// Every hit in the text that the rules accept, at positions [from, to); found returns false to
// stop. raw and folded are the same text, folded with its letter case folded.
void ForEachHit(std::string_view raw, std::string_view folded, std::size_t from, std::size_t to,
                const SearchRules& rules,
                const std::function<bool(std::size_t, const PatternView&)>& found);

// Whether a whole text holds an accepted hit.
bool HoldsHit(std::string_view raw, const SearchRules& rules);

// Searches a stream handed over in pieces; a hit across two pieces is found once. Each search
// stops at its first hit.
class StreamSearch {
public:
    struct Hit {
        std::uint64_t Offset = 0;
        std::uint32_t Value = 0;
    };

    explicit StreamSearch(std::vector<SearchRules> searches);

    void Feed(std::string_view bytes);
    void Finish();
    // The first hit of each search, in the order given.
    const std::vector<std::optional<Hit>>& Hits() const { return hits_; }
    bool AnyHit() const;

private:
    void Search(bool last);

    std::vector<SearchRules> searches_;
    std::vector<std::optional<Hit>> hits_;
    std::string raw_;
    std::string folded_;
    std::size_t start_ = 0;  // the first position not yet searched
    std::uint64_t base_ = 0; // stream offset of raw_[0]
    std::size_t tail_ = 0;   // bytes kept back for a hit that may go on in the next piece
};

// Feeds an open file from offset to its end to the search, in pieces of at most pieceSize bytes,
// and finishes the search; false when it cannot be read.
bool SearchFile(int file, StreamSearch& search, std::size_t pieceSize = std::size_t{1} << 20,
                off_t offset = 0);

} // namespace kestrin
