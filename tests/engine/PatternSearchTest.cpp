#include "check/PatternSearch.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace kestrin {
namespace {

using Match = std::tuple<std::size_t, std::size_t, Encoding, std::uint32_t, std::uint16_t>;

std::vector<Match> MatchesIn(const PatternSearch& search, const std::string& text) {
    std::vector<Match> matches;
    search.ForEachMatch(text, 0, text.size(), [&](std::size_t at, const PatternView& pattern) {
        matches.emplace_back(at, pattern.Length, pattern.Kind, pattern.Value, pattern.ValueLength);
    });
    return matches;
}

// The search's own oracle: at each place of the text, every pattern of four bytes or more that
// stands there, then every shorter one, each in the order given.
std::vector<Match> MatchesByHand(const std::vector<SearchPattern>& patterns,
                                 const std::string& text) {
    std::vector<Match> matches;
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (const bool longOnes : {true, false}) {
            for (const SearchPattern& pattern : patterns) {
                const std::string& bytes = pattern.Folded;
                if (!bytes.empty() && (bytes.size() >= 4) == longOnes &&
                    text.compare(at, bytes.size(), bytes) == 0) {
                    matches.emplace_back(at, bytes.size(), pattern.Kind, pattern.Value,
                                         pattern.ValueLength);
                }
            }
        }
    }
    return matches;
}

// Patterns of one to a dozen bytes of a small alphabet (many share their first bytes and
// overlap), each also as two-byte text, some bytes for two values, values out of order, found
// in plain and two-byte text; counted with a right guess of how many there are and wrong ones.
TEST(PatternSearch, FindsEveryPatternWhereverItStandsInTheOrderGiven) {
    std::mt19937 random(7);
    const std::string alphabet = "ABC ";
    const auto text = [&](std::size_t length) {
        std::string bytes;
        for (std::size_t i = 0; i < length; ++i) {
            bytes += alphabet[random() % alphabet.size()];
        }
        return bytes;
    };
    std::vector<SearchPattern> patterns;
    for (std::uint32_t value = 0; value < 300; ++value) {
        const std::string folded = text(1 + random() % 12);
        const std::uint32_t as = value % 5 == 0 ? 300 - value : value;
        // A value has one length, whichever of its patterns is found.
        const auto lengthOf = [](std::uint32_t of) { return static_cast<std::uint16_t>(of % 17); };
        const std::uint16_t valueLength = lengthOf(as);
        patterns.push_back({folded, Encoding::Bytes, as, valueLength});
        std::string twoByte;
        for (const char c : folded) {
            twoByte += {c, '\0'};
        }
        patterns.push_back({twoByte, Encoding::Utf16Le, as, valueLength});
        if (value % 7 == 0) {
            patterns.push_back({folded, Encoding::Bytes, as + 1, lengthOf(as + 1)});
        }
    }
    patterns.push_back({"", Encoding::Bytes, 999, 0}); // nothing to find
    std::string haystack;
    for (int piece = 0; piece < 400; ++piece) {
        for (const char c : text(1 + random() % 20)) {
            haystack += c;
            if (piece % 2 == 1) {
                haystack += '\0';
            }
        }
    }
    const std::vector<Match> expected = MatchesByHand(patterns, haystack);
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_EQ(MatchesIn(PatternSearch(patterns), haystack), expected);
    for (const std::size_t guess : {std::size_t{1}, patterns.size() * 10}) {
        PatternSearch search;
        search.StartPlanning(guess);
        for (const SearchPattern& pattern : patterns) {
            search.Plan(pattern.Folded);
        }
        search.StartPlacing(0);
        for (const SearchPattern& pattern : patterns) {
            search.Add(pattern.Folded, pattern.Kind, pattern.Value, pattern.ValueLength);
        }
        search.Build();
        EXPECT_EQ(MatchesIn(search, haystack), expected) << "guessed " << guess;
    }
}

// A pattern added that was not counted, or counted and never added, is refused, never searched
// for in the wrong place.
TEST(PatternSearch, PatternsAddedOtherThanPlannedAreRefused) {
    PatternSearch extra;
    extra.StartPlanning(1);
    extra.Plan("LONGER");
    extra.StartPlacing(0);
    extra.Add("LONGER", Encoding::Bytes, 0, 6);
    EXPECT_THROW(
        {
            extra.Add("OTHER", Encoding::Bytes, 1, 5);
            extra.Build();
        },
        std::logic_error);

    PatternSearch missing;
    missing.StartPlanning(2);
    missing.Plan("LONGER");
    missing.Plan("AB");
    missing.StartPlacing(0);
    missing.Add("LONGER", Encoding::Bytes, 0, 6);
    EXPECT_THROW(missing.Build(), std::logic_error);
}

} // namespace
} // namespace kestrin
