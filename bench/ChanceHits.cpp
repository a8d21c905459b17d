// Measures how often values that no patient holds are found by chance in binary content, by
// length: the figures the check's shortest lengths in binary content are chosen by.
// Usage: kestrin-chance-hits [FILE_OR_FOLDER...]  (each folder's files are read whole)
#include "check/OriginalIdentities.h"
#include "check/StreamSearch.h"
#include "text/CaseFold.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kestrin::ValueKind;

// More values for the longer lengths, whose hits are rare.
int ValuesOfLength(std::size_t length) {
    // Lengths 3 and 4 use 2000 values, 5 and longer 20000; the same count scales hits to per-value
    // figures.
    return length < 5 ? 2000 : 20000;
}
// 32 MiB for each generated sample.
constexpr std::size_t kGeneratedBytes = 32u << 20;

std::string ReadWhole(const fs::path& path) {
    // Read in binary mode so no bytes are translated; a file that cannot be opened yields an empty
    // string.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Made-up names (letters) and IDs (a letter and digits, or digits alone) of one length.
std::vector<std::pair<std::string, ValueKind>> Values(std::size_t length, std::mt19937& random) {
    std::vector<std::pair<std::string, ValueKind>> values;
    for (int i = 0; i < ValuesOfLength(length); ++i) {
        std::string value;
        // Shapes rotate: index 0 a capitalised name such as "Kqzwe", 1 a letter then digits such
        // as "B4821", 2 digits only such as "90317"; only the first is added as a name.
        const int shape = i % 3;
        for (std::size_t k = 0; k < length; ++k) {
            if (shape == 0) {
                value += static_cast<char>((k == 0 ? 'A' : 'a') + random() % 26);
            } else {
                value += (shape == 1 && k == 0) ? static_cast<char>('A' + random() % 26)
                                                : static_cast<char>('0' + random() % 10);
            }
        }
        values.emplace_back(value, shape == 0 ? ValueKind::Name : ValueKind::Id);
    }
    return values;
}

struct Sample {
    std::string Name;
    // Kept apart so no hit can span two files.
    std::vector<std::string> Pieces; // searched one by one, as files are
};

Sample RandomBytes(std::mt19937& random) {
    // Each byte is the low byte of a generator draw, so every byte value occurs.
    std::string bytes(kGeneratedBytes, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return {"random bytes", {bytes}};
}

// 16-bit little-endian samples and 32-bit floats of a noisy signal, as measuring devices write.
Sample MeasurementLike(std::mt19937& random) {
    std::normal_distribution<double> noise(0, 40);
    std::string bytes;
    // Blocks of 4096 values alternate between 2-byte integers and 4-byte floats until at least the
    // target size; the sine has amplitude 900 and a period of about 232 values, and floats are
    // scaled down by 1000.
    for (std::size_t i = 0; bytes.size() < kGeneratedBytes; ++i) {
        const double value = 900 * std::sin(static_cast<double>(i) / 37.0) + noise(random);
        if ((i / 4096) % 2 == 0) {
            const auto sample = static_cast<std::int16_t>(value);
            bytes.append(reinterpret_cast<const char*>(&sample), sizeof sample);
        } else {
            const auto sample = static_cast<float>(value / 1000);
            bytes.append(reinterpret_cast<const char*>(&sample), sizeof sample);
        }
    }
    return {"measurement-like", {bytes}};
}

Sample FromPath(const fs::path& path) {
    Sample sample{path.string(), {}};
    if (fs::is_directory(path)) {
        for (const auto& entry : fs::recursive_directory_iterator(path)) {
            if (entry.is_regular_file()) {
                sample.Pieces.push_back(ReadWhole(entry.path()));
            }
        }
    } else {
        sample.Pieces.push_back(ReadWhole(path));
    }
    return sample;
}

long Hits(const kestrin::PatternSearch& search, const Sample& sample, bool alone) {
    long hits = 0;
    for (const std::string& piece : sample.Pieces) {
        // The search gets both the raw and the case-folded piece; the callback counts each hit and
        // returns true so the search goes on, and alone selects the second figure printed, hits
        // that stand alone rather than anywhere.
        const std::string folded = kestrin::FoldCase1252(piece);
        kestrin::ForEachHit(piece, folded, 0, piece.size(), {&search, alone, 0, nullptr, true},
                            [&](std::size_t, const kestrin::PatternView&) {
                                ++hits;
                                return true;
                            });
    }
    return hits;
}

} // namespace

int main(int argc, char** argv) {
    // Fixed seed: both generated samples and every length's values repeat from run to run; paths
    // given do not draw from the generator, so adding them leaves the generated values unchanged.
    std::mt19937 random(11);
    std::vector<Sample> samples = {RandomBytes(random), MeasurementLike(random)};
    for (int i = 1; i < argc; ++i) {
        samples.push_back(FromPath(argv[i]));
    }
    std::cout << "Chance hits per MiB and per value searched (2000 made-up values of each length "
                 "up to 4, 20000 from 5; every form; any place / standing alone):\n";
    std::cout << std::left << std::setw(10) << "length";
    for (const Sample& sample : samples) {
        std::cout << " | " << sample.Name << " (MiB " << std::fixed << std::setprecision(1);
        double bytes = 0;
        for (const std::string& piece : sample.Pieces) {
            bytes += static_cast<double>(piece.size());
        }
        std::cout << bytes / (1 << 20) << ")";
    }
    std::cout << "\n";
    for (std::size_t length = 3; length <= 8; ++length) {
        // A fresh set per length, sealed before it is searched, so each row counts values of one
        // length only.
        kestrin::OriginalIdentities values;
        for (const auto& [value, kind] : Values(length, random)) {
            values.Add(value, kind);
        }
        values.Seal();
        std::cout << std::setw(10) << length;
        for (const Sample& sample : samples) {
            double bytes = 0;
            for (const std::string& piece : sample.Pieces) {
                bytes += static_cast<double>(piece.size());
            }
            // Scales hits to per MiB and per value: 640 hits over 32 MiB with 20000 values give
            // 640 / 32 / 20000 = 1.00e-03.
            const double scale = (1 << 20) / bytes / ValuesOfLength(length);
            std::cout << " | " << std::scientific << std::setprecision(2)
                      << Hits(values.Search(), sample, false) * scale << " / "
                      << Hits(values.Search(), sample, true) * scale;
        }
        std::cout << "\n";
    }
}
