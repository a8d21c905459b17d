#pragma once

#include "check/CopyCheck.h"
#include "check/PatternSearch.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

class OriginalIdentities;

// What the first bytes of a file say it is.
enum class ContentKind { Text, Binary, Container, Pdf, OfficeDocument };
ContentKind KindOf(std::string_view head);

// Searches a file's content whole: text for every value standing on its own, other bytes for the
// long values, containers inside, entry by entry. What cannot be read or opened is noted as not
// checked. A test data file is searched as binary whatever its bytes; own, when given, holds the
// values (sorted) its own patient may have left in it. True when the file's own bytes hold a value,
// which the caller notes; what a container holds is noted here, entry by entry.
class ContentCheck {
public:
    static constexpr std::size_t kHeadBytes = 64 * 1024; // what a file's kind is judged by

    ContentCheck(const OriginalIdentities& originals, CopyCheckResult& result)
        : originals_(originals), result_(result),
          head_(std::make_unique_for_overwrite<char[]>(kHeadBytes)) {}

    bool CheckFile(int file, std::size_t size, const std::string& location, bool testData,
                   const std::vector<std::uint32_t>* own);

    // Containers inside containers are opened in memory, all of them together within this
    // budget; and no file's containers are read beyond the size budget, so that a small archive
    // that expands without end costs neither the memory nor the time it asks for.
    static constexpr std::size_t kContainerMemory = std::size_t{96} << 20;
    static constexpr std::uint64_t kContainerContent = std::uint64_t{4} << 30;

private:
    friend class ContainerReader;
    // A PDF read whole, searched as its bytes, its decoded streams and its text.
    bool CheckPdf(int file, std::size_t size, const std::string& location);
    const OriginalIdentities& originals_;
    CopyCheckResult& result_;
    std::unique_ptr<char[]> head_;   // each file's first bytes, read into one buffer
    std::size_t containersHeld_ = 0; // bytes of the inner containers open in memory
    std::uint64_t contentRead_ = 0;  // bytes the current file's containers gave
};

} // namespace kestrin
