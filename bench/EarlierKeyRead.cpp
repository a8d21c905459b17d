// Measures reading back an earlier key of many patients: time and the memory it holds.
#include "identity/EarlierIdentities.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

long PeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    // A missing argument means 100000 patients; one atoi cannot read gives 0.
    const int patients = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string text = "Generated name,Generated ID,Original name,Original ID,Rows\r\n";
    for (int i = 0; i < patients; ++i) {
        const std::string number = std::to_string(100000 + i);
        // Each original name is quoted and holds a comma, an apostrophe, a hyphen and UTF-8
        // letters; rows end in CRLF.
        text += "Patient" + number + ",ID" + number +
                ",\"O'Sullivan-M\xC3\xBCller, Siobh\xC3\xA1n " + number + "\",K-" + number +
                "/2014,12\r\n";
    }
    // The peak is a high-water mark, so only growth beyond what building the text already reached
    // is counted.
    const long before = PeakKiB();
    const auto start = std::chrono::steady_clock::now();
    const kestrin::EarlierIdentities key = kestrin::EarlierIdentities::FromKeyText(text);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "earlier key of " << key.Size() << " patients, " << text.size() / 1024
              << " KiB: read in " << seconds << " s, peak memory grew by " << PeakKiB() - before
              << " KiB\n";
    // Exits with 1 when the number of patients read differs from the number written.
    return key.Size() == static_cast<std::size_t>(patients) ? 0 : 1;
}
