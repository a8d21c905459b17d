/*
 * Tests the search that the check of the copy uses to find original names and IDs.
 * OriginalIdentities collects the values, is sealed, and then yields a search and a masking.
 * StreamSearch takes bytes in pieces and reports hits after Finish, while HoldsHit judges one
 * buffer against a SearchRules. The cases cover piece edges, the neighbours a hit may have in
 * binary content and in text, case folding across Windows-1252, UTF-8 and UTF-16, and masking. The
 * last test runs the file walk in a child process under another user, split into shares.
 */
#include "check/CopyCheckParts.h"
#include "check/OriginalIdentities.h"
#include "check/StreamSearch.h"
#include "tests/common/TempFolder.h"
#include "text/CaseFold.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace kestrin {
namespace {

namespace fs = std::filesystem;

// Adds every pair before the single Seal; every test below uses the set only after this helper has
// sealed it.
OriginalIdentities Originals(const std::vector<std::pair<std::string, ValueKind>>& values) {
    OriginalIdentities originals;
    for (const auto& [value, kind] : values) {
        originals.Add(value, kind);
    }
    originals.Seal();
    return originals;
}

TEST(CopyCheckSearch, AValueAcrossTheEdgeOfTwoPiecesIsFoundOnceAndJudgedByItsNeighbours) {
    const OriginalIdentities originals = Originals({{"Li", ValueKind::Name}});
    // kPiece is 1 MiB, and the positions run from 40 bytes before it to 2 bytes after it. The
    // value and the byte after it therefore lie wholly before that point, straddle it, or follow
    // it.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    for (std::size_t at = kPiece - 40; at <= kPiece + 2; ++at) {
        for (const char after : {'\0', 'a'}) {
            std::string bytes(kPiece + 64, ' ');
            // Overwriting three spaces keeps the size at kPiece + 64. A zero byte after "li"
            // leaves the value standing alone, while 'a' makes it part of the longer word "lia".
            bytes.replace(at, 3, std::string("li") + after);
            StreamSearch search({{&originals.Search(), true}});
            // Handed over in uneven pieces, as a container's entries come.
            for (std::size_t from = 0; from < bytes.size(); from += 65521) {
                search.Feed(std::string_view(bytes).substr(from, 65521));
            }
            // Finish comes after the last Feed; hits are read only after it.
            search.Finish();
            if (after == 'a') {
                EXPECT_FALSE(search.AnyHit()) << at;
            } else {
                // Hits() has one slot per rule set passed in. Slot 0 is asserted present before
                // the next line dereferences it, and its offset counts from the first byte fed
                // across all pieces.
                ASSERT_TRUE(search.Hits()[0]) << at;
                EXPECT_EQ(search.Hits()[0]->Offset, at);
            }
        }
    }
}

// In binary content a short value counts only with no ASCII letter or digit beside it, as chance
// puts short runs of letters there; a value of eight characters or more counts wherever it stands.
TEST(CopyCheckSearch, InBinaryContentALongValueCountsWhateverStandsBesideIt) {
    using namespace std::string_literals;
    const OriginalIdentities originals = Originals({{"Lynch Cian", ValueKind::Name},
                                                    {"Nolan Orla", ValueKind::Forename},
                                                    {"Quinn Li", ValueKind::Name},
                                                    {"Ryan Al", ValueKind::Name}});
    // The binary rules differ from the text rules only in the three extra fields; the text rules
    // keep the defaults.
    const SearchRules binary{&originals.Search(), true, kShortestInBinary, nullptr, true};
    const SearchRules text{&originals.Search(), true};
    struct Case {
        std::string Bytes;
        bool InBinary;
        bool InText;
    };
    // Worked cases: "Quinn Li" has eight characters, so in binary it counts even with 'X' before
    // it or 'a' after it. "Ryan Al" has seven, so it counts only with zero bytes on both sides. In
    // text, any adjoining letter or digit, such as the '7' after "nolan orla", rules a hit out.
    const Case cases[] = {
        {"\x01\x02XLynch Cian\"\x03"s, true, false},
        {"\0nolan orla7\0"s, true, false},
        {"\0\0Quinn Li\0\0"s, true, true},
        {"\0XQuinn Li\0"s, true, false},
        {"\0Quinn Lia\0"s, true, false},
        {"\0\0Ryan Al\0\0"s, true, true},
        {"\0XRyan Al\0"s, false, false},
        {"\0Ryan Alb\0"s, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HoldsHit(c.Bytes, binary), c.InBinary) << c.Bytes;
        EXPECT_EQ(HoldsHit(c.Bytes, text), c.InText) << c.Bytes;
    }
}

TEST(CopyCheckSearch, LettersOfWindows1252FoldInEveryEncoding) {
    for (const auto& [lower, upper] :
         {std::pair{'\x9A', '\x8A'}, std::pair{'\xFF', '\x9F'}, std::pair{'\x9C', '\x8C'}}) {
        // Folding goes toward the upper form: each lower byte becomes its capital and a capital
        // stays as it is, so both spellings compare equal after folding.
        EXPECT_EQ(FoldCase1252(lower), upper);
        EXPECT_EQ(FoldCase1252(upper), upper);
    }
    // "Škoda Œuvre Ÿves" as stored; found in the other case in Windows-1252, UTF-8 and UTF-16.
    const OriginalIdentities originals =
        Originals({{"\x8Akoda \x8Cuvre \x9Fves", ValueKind::Name}});
    const SearchRules rules{&originals.Search(), true};
    EXPECT_TRUE(HoldsHit("x \x9Akoda \x9Cuvre \xFFves.", rules));
    EXPECT_TRUE(HoldsHit("x \xC5\xA1koda \xC5\x93uvre \xC3\xBFves.", rules));
    // The explicit length keeps the embedded zero bytes, which a plain literal would cut off at
    // the first zero.
    EXPECT_TRUE(HoldsHit(
        std::string("\x61\x01k\0o\0d\0a\0 \0\x53\x01u\0v\0r\0e\0 \0\xFF\0v\0e\0s\0", 32), rules));
    EXPECT_FALSE(HoldsHit("x SKODA OEUVRE YVES", rules)); // other letters, not other case
}

TEST(CopyCheckSearch, EveryFormOfAValueIsFound) {
    const OriginalIdentities originals =
        Originals({{"   Fitzgerald-Montgomery Alexandra", ValueKind::Name},
                   {"Beaul\xE9 Ren\xE9", ValueKind::Name}});
    const SearchRules rules{&originals.Search(), true};
    // Each form below must be found from the two stored values. The second form is
    // "Fitzgerald-Montgomer", 20 characters, followed by two zero bytes, which is why its length
    // is given as 22.
    for (const std::string& text : {
             std::string("fitzgerald-montgomery alexandra"),             // trimmed, other case
             std::string("Fitzgerald-Montgomer\0\0", 22),                // cut to its field
             std::string("BEAUL\xC3\x89 REN\xC3\x89"),                   // UTF-8, composed
             std::string("Beaule\xCC\x81 Rene\xCC\x81"),                 // UTF-8, decomposed
             std::string("\0B\0e\0a\0u\0l\0\xE9\0 \0R\0e\0n\0\xE9", 22), // UTF-16 big-endian
         }) {
        EXPECT_TRUE(HoldsHit(text, rules)) << text;
    }
}

// A database in UTF8 gives its values as UTF-8; the clinic's files hold them in Windows-1252.
TEST(CopyCheckSearch, AValueStoredAsUtf8IsFoundAsWindows1252WritesItToo) {
    const OriginalIdentities originals =
        Originals({{"Beaul\xC3\xA9 Ren\xC3\xA9", ValueKind::Name},
                   {"\xC5\x81ukasz Wi\xC5\x9Bniewski", ValueKind::Name}});
    const SearchRules rules{&originals.Search(), true};
    // The second value has letters with no Windows-1252 byte. It can only be matched in Unicode
    // forms, and is found in either case because folding applies to those letters too.
    for (const std::string& text : {
             std::string("beaul\xC3\xA9 ren\xC3\xA9"),                   // as stored
             std::string("BEAUL\xC9 REN\xC9"),                           // Windows-1252
             std::string("Beaule\xCC\x81 Rene\xCC\x81"),                 // UTF-8, decomposed
             std::string("B\0e\0a\0u\0l\0\xE9\0 \0R\0e\0n\0\xE9\0", 22), // UTF-16
             std::string("\xC5\x81ukasz Wi\xC5\x9Bniewski"),             // no place in Windows-1252
             std::string("\xC5\x82ukasz wi\xC5\x9Bniewski"),             // in small letters
             std::string("\xC5\x81UKASZ WI\xC5\x9ANIEWSKI"),             // in capitals
             std::string("A\x01u\0k\0a\0s\0z\0 \0W\0i\0[\x01n\0i\0e\0w\0s\0k\0i\0", 34), // UTF-16
         }) {
        EXPECT_TRUE(HoldsHit(text, rules)) << text;
    }
}

// In texts a value counts from two characters on, however many bytes a character takes.
TEST(CopyCheckSearch, InTextsAValueOfOneCharacterIsNotLookedFor) {
    const OriginalIdentities originals =
        Originals({{"F", ValueKind::Name}, {"\xC3\x89", ValueKind::Name}, {"Li", ValueKind::Name}});
    // TextRules builds the rules used for texts from the sealed set.
    const SearchRules rules = TextRules(originals);
    EXPECT_TRUE(HoldsHit("seen: li.", rules));
    // "\xC3\x89" is two bytes but one character, so it is dropped like "F", and its one-byte
    // Windows-1252 form is not found either.
    for (const char* text : {"flag F", "\xC3\x89 ", "\xC9 "}) {
        EXPECT_FALSE(HoldsHit(text, rules)) << text;
    }
}

// Binary content skips short values, but a long value cut to its field may leave only a few
// letters there; the value's length decides, wherever the search starts and however it strides.
TEST(CopyCheckSearch, ALongValueCutShortIsFoundInBinaryContent) {
    const OriginalIdentities originals =
        Originals({{"Al                  Fitzgerald-Montgomery", ValueKind::Name},
                   {"Ng Beaumont-Fairweather", ValueKind::Id},
                   {"Li", ValueKind::Name}});
    const SearchRules rules{&originals.Search(), true, kShortestInBinary, nullptr, true};
    // Each pad of 0 to 5 leading bytes shifts every later byte, so the same content is tried at
    // six different alignments.
    for (std::size_t pad = 0; pad < 6; ++pad) {
        const std::string before(pad, '\x01');
        // The first 20 bytes of the first value are "Al" and eighteen spaces, which trim to two
        // letters. "AL" counts because the whole value is long, while "LI" below, short as a whole
        // value, does not.
        EXPECT_TRUE(HoldsHit(before + std::string("\0AL\0", 4), rules)) << pad;
        // "NG BEAUMONT-" is the first twelve characters of the ID, cut where the zero byte ends
        // the field.
        EXPECT_TRUE(HoldsHit(before + std::string("\0NG BEAUMONT-\0", 14), rules)) << pad;
        EXPECT_TRUE(HoldsHit(before +
                                 "\x02"
                                 "AL" +
                                 std::string(18, ' ') + "FITZGERALD-MONTGOMERY\x02",
                             rules))
            << pad;
        EXPECT_FALSE(HoldsHit(before + std::string("\0LI\0", 4), rules)) << pad; // too short
    }
}

// The characters of a Windows-1252 text below 256 as UTF-16, zero byte after or before.
std::string TwoByte(std::string_view text, bool bigEndian) {
    std::string bytes;
    for (const char c : text) {
        // For "Li", little-endian gives L, 0, i, 0 and big-endian gives 0, L, 0, i; the result is
        // twice the length of the text.
        bytes += bigEndian ? std::string(1, '\0') + c : std::string(1, c) + '\0';
    }
    return bytes;
}

TEST(CopyCheckSearch, TwoByteTextIsMatchedByteForByteWhereverItsZeroBytesStand) {
    const OriginalIdentities originals = Originals({{"Li", ValueKind::Name},
                                                    {"Qa", ValueKind::Id},
                                                    {"Beaul\xE9", ValueKind::Name},
                                                    {"Gr\x80n Ole", ValueKind::Name}});
    constexpr std::size_t kNone = std::string::npos;
    // In both byte orders the reported offset is the zero byte just before the first letter.
    // Little-endian "x li x" puts 'l' at byte 4 and the space's zero at 3; big-endian puts the
    // zero at 4 and 'l' at 5.
    const struct {
        std::string Text;
        std::size_t Hit;
    } kCases[] = {
        {TwoByte("x li x", false), 3}, // the big-endian form, a byte before the zero
        {TwoByte("x LI x", true), 4},
        {TwoByte("  qa ", false), 3},
        {TwoByte("  QA ", true), 4},
        {TwoByte("x BEAUL\xC9 x", false), 3},
        {TwoByte("x beaul\xE9 x", true), 4},
        {std::string(" \0L\x01i\0 \0", 8), kNone},             // a byte where a zero belongs
        {std::string("\0 \0L\x01i\0 ", 8), kNone},             // and in the other order
        {std::string("G\0r\0\xAC\x20n\0 \0O\0l\0e\0", 16), 0}, // the euro sign is 0x20AC
        {std::string("G\0r\0\xAC\x21n\0 \0O\0l\0e\0", 16), kNone},
    };
    for (const auto& [text, hit] : kCases) {
        // Every match counts, so that only the bytes decide.
        StreamSearch search({{&originals.Search(), false}});
        search.Feed(text);
        search.Finish();
        if (hit == kNone) {
            EXPECT_FALSE(search.AnyHit()) << text;
        } else {
            ASSERT_TRUE(search.Hits()[0]) << text;
            EXPECT_EQ(search.Hits()[0]->Offset, hit) << text;
        }
    }
}

TEST(CopyCheckSearch, MaskingHidesValuesStandingAloneAndNeverTheRunsOwnNumbers) {
    const OriginalIdentities originals = Originals(
        {{"Li", ValueKind::Name}, {"1000", ValueKind::Id}, {"Walsh Ciara", ValueKind::Name}});
    // Masking replaces a value of any kind, the ID "1000" included, with "<name>", in any case,
    // wherever no letter or digit adjoins it. Underscore, slash and space count as borders, so
    // "Li_2013" is masked while "Lia", "ID1000" and "100000" are not.
    const struct {
        const char* Text;
        const char* Masked;
    } kCases[] = {
        {"DTAfiles/Li_2013.VekTE", "DTAfiles/<name>_2013.VekTE"},
        {"Lia and Li.", "Lia and <name>."},
        {"Numbers used: 100000 to 101000", "Numbers used: 100000 to 101000"},
        {"Patient100000 ID1000 and 1000", "Patient100000 ID1000 and <name>"},
        {"Seen: WALSH ciara", "Seen: <name>"},
        {"/data/Walsh Ciara/x", "/data/<name>/x"},
    };
    for (const auto& [text, masked] : kCases) {
        EXPECT_EQ(originals.Masked(text), masked) << text;
    }
}

// Runs the walks of the copy (parts of them, sharing the files) as an ordinary user, whom file
// modes stop as they stop any user.
std::string CheckFilesAsOrdinaryUser(const std::string& folder, const OriginalIdentities& originals,
                                     std::size_t parts) {
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return "no pipe";
    }
    // The walk runs in a forked child, so changing identity there leaves the test process
    // unchanged; its report lines come back through the pipe.
    const pid_t child = fork();
    if (child == 0) {
        close(pipe[0]);
        // Only a root process changes identity. The group is set before the user because, once
        // setuid has dropped root, setgid would no longer be allowed. A failure exits with 126,
        // which the parent turns into "child failed".
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(126);
        }
        CopyCheckResult result;
        // Each share, numbered part of parts, walks into its own result, and the shares are
        // summed, so the caller can compare the totals across share counts.
        for (std::size_t part = 0; part < parts; ++part) {
            CopyCheckResult share;
            CheckCopyFiles(folder, "LogData.FB", {}, originals, share, {part, parts});
            result.Add(share);
        }
        std::string lines;
        for (const std::string& line : result.Lines(nullptr, 10)) {
            lines += line + "\n";
        }
        // A short write makes the child exit with 1, so a truncated report is reported as a
        // failure rather than returned.
        const bool written =
            write(pipe[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
        // _exit leaves at once, without running exit handlers or flushing stdio buffers copied
        // from the parent.
        _exit(written ? 0 : 1);
    }
    // The parent closes its write end first; otherwise read would never see end of file while a
    // write end stayed open.
    close(pipe[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipe[0], buffer, sizeof buffer)) > 0;) {
        out.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Only a normal exit with status 0 returns the lines; a signal, a failed identity change or a
    // short write all give "child failed".
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : "child failed";
}

TEST(CopyCheckSearch, WhatCannotBeReadIsReportedNeverPassedByEveryShareOfTheWalk) {
    testing::TempFolder folder;
    // The trailing slash lets every path below be appended directly to copy.
    const std::string copy = folder / "Clinic_Anonymous_20141008_153012/";
    fs::create_directories(copy + "DTAfiles");
    fs::create_directories(copy + "locked");
    testing::WriteBytes(copy + "DTAfiles/unreadable.txt", "nothing\n");
    testing::WriteBytes(copy + "plain.txt", "nothing to see\n");
    for (const char* name : {"DTAfiles/a.txt", "DTAfiles/b.txt", "DTAfiles/c.txt"}) {
        testing::WriteBytes(copy + name, "Seen by Beaul\xE9 Ren\xE9.\n");
    }
    // A file beginning with these eight bytes is expected to be listed as an office document not
    // looked inside.
    testing::WriteBytes(copy + "old.doc", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    fs::create_directories(copy + "Beaule\xCC\x81 Rene\xCC\x81");
    // Others get read access on every file and full access on every folder, the temporary folder
    // itself included below, so that permission failures come only from the two entries then set
    // to none.
    for (const auto& entry : fs::recursive_directory_iterator(folder.Path())) {
        fs::permissions(entry.path(),
                        entry.is_directory() ? fs::perms::all : fs::perms::others_read,
                        fs::perm_options::add);
    }
    fs::permissions(folder.Path(), fs::perms::all, fs::perm_options::add);
    fs::permissions(copy + "DTAfiles/unreadable.txt", fs::perms::none);
    fs::permissions(copy + "locked", fs::perms::none);

    // The three files a.txt, b.txt and c.txt hold this value in Windows-1252, and the folder name
    // holds it decomposed in UTF-8.
    const OriginalIdentities originals = Originals({{"Beaul\xE9 Ren\xE9", ValueKind::Name}});
    // Walks that share the files find what one walk finds, each thing once.
    for (const std::size_t parts : {1u, 2u, 5u}) {
        const std::string lines = CheckFilesAsOrdinaryUser(copy, originals, parts);
        // The three things that cannot be checked are the unreadable file, the locked folder and
        // the office document.
        EXPECT_NE(lines.find("Could not be checked: 3 ("), std::string::npos) << parts << lines;
        for (const char* place : {"DTAfiles/unreadable.txt (cannot be read: Permission denied)",
                                  "locked (cannot be opened: Permission denied)",
                                  "old.doc (office document, not looked inside)",
                                  "Files holding an original name or ID: 3 (",
                                  "File and folder names holding an original name or ID: 1 "
                                  "(Beaule\xCC\x81 Rene\xCC\x81)"}) {
            EXPECT_NE(lines.find(place), std::string::npos) << parts << place << "\n" << lines;
        }
        // plain.txt holds no value and is readable, so it must not be named anywhere in the lines.
        EXPECT_EQ(lines.find("plain.txt"), std::string::npos) << parts << lines;
    }
}

} // namespace
} // namespace kestrin
