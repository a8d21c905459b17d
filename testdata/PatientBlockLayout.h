#pragma once

#include <string>

namespace kestrin {

// Where the patient block lies in a test data file, and its fields.
struct PatientBlockLayout {
    static constexpr long Offset = 51;
    static constexpr int Size = 139;
    struct Range {
        int From; // block offsets, inclusive
        int To;
    };
    static constexpr Range Name{0, 19};
    static constexpr Range Forename{20, 39};
    static constexpr Range Id{60, 71};
    static constexpr Range Cleared4{72, 75};
    static constexpr Range MothersName{77, 91};
};

// A broken rewrite, for tests that show the check of the copy notices one.
struct RewriteFault {
    long BlockOffset = PatientBlockLayout::Offset; // where the block is written
    std::string LeftOut;                           // a file name (in the copy) never rewritten
};

} // namespace kestrin
