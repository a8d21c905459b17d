/*
 * Searches a file's content for original identity values and records in the shared CopyCheckResult
 * the container entries whose names or content hold one, and the places left unchecked. CheckFile
 * reads the file's first bytes into one reused buffer and lets KindOf decide the path: containers
 * go to ContainerReader, PDFs to CheckPdf, everything else through a streaming ContentSearch.
 * ContainerReader walks entries with libarchive, opening inner containers in memory and recursing
 * with a greater depth. All readers for one file share two counters in ContentCheck: bytes of
 * inner containers held in memory, and bytes read from the file's containers; the second is reset
 * only when a top-level container starts.
 */
#include "check/ContentCheck.h"

#include "check/CopyCheckParts.h"
#include "check/DocumentText.h"
#include "check/OriginalIdentities.h"
#include "check/PdfText.h"
#include "check/StreamSearch.h"
#include "support/WholeIo.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace kestrin {
namespace {

constexpr std::size_t kHead = ContentCheck::kHeadBytes;
// A file on disk is read at depth 1, so a file's own container and three levels inside it are
// opened; a container found at depth 4 is only noted.
constexpr int kDeepestContainer = 4; // containers inside containers, opened in memory
constexpr std::size_t kLargestPart = std::size_t{64} << 20; // of an office document, read whole

// The parts of office documents (Office Open XML, OpenDocument) that hold their text and
// metadata.
bool IsMarkupPart(std::string_view path) {
    // The length test keeps a bare ".xml" from counting; only all-lower or all-upper extensions
    // match.
    return path.size() > 4 && (path.ends_with(".xml") || path.ends_with(".XML"));
}

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;

ArchivePtr NewReader() {
    // archive_read_free as the deleter frees the reader on every return path.
    ArchivePtr reader(archive_read_new(), archive_read_free);
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    archive_read_support_format_raw(reader.get()); // a single compressed file
    return reader;
}

std::string ErrorOf(archive* reader) {
    const char* text = archive_error_string(reader);
    // Fallback for when the library gives no message.
    return text != nullptr ? text : "cannot be read";
}

} // namespace

// Searches one stream of content of a known kind and notes what it finds.
class ContentSearch {
public:
    // One search with a single rule set, built for the content's kind.
    ContentSearch(const OriginalIdentities& originals, ContentKind kind,
                  const std::vector<std::uint32_t>* own)
        : search_(Rules(originals, kind, own)) {}

    StreamSearch& Stream() { return search_; }

    // Index 0 is the one rule Rules builds; it is read after Finish, as every caller here does.
    bool Found() const { return search_.Hits()[0].has_value(); }

    // True when the whole bytes hold a value.
    static bool Holds(const OriginalIdentities& originals, ContentKind kind,
                      std::string_view bytes) {
        ContentSearch search(originals, kind, nullptr);
        search.Stream().Feed(bytes);
        search.Stream().Finish();
        return search.Found();
    }

private:
    static std::vector<SearchRules> Rules(const OriginalIdentities& originals, ContentKind kind,
                                          const std::vector<std::uint32_t>* own) {
        // Binary content needs longer values than text; the own list and its shorter length apply
        // whatever the kind, and own is given only by CheckFile.
        const bool text = kind == ContentKind::Text;
        // A value in a binary format stands in a field of its own, as in text; the file's own
        // patient's values count from fewer characters on, in one pass with all the others.
        return {{&originals.Search(), true, text ? kShortestValue : kShortestInBinary, nullptr,
                 !text, own, kShortestOwnInBinary}};
    }

    StreamSearch search_;
};

// A whole PDF: its bytes as binary content, its streams decoded, and the text a reader sees.
bool PdfHolds(const OriginalIdentities& originals, std::string_view pdf,
              const std::string& location, CopyCheckResult& result) {
    // What the PDF reader could not read is noted as unchecked, and the search goes on with the
    // rest.
    const PdfText read = ReadPdfText(pdf, kLargestPart);
    for (const std::string& why : read.Unread) {
        result.Unchecked.Add(location, why);
    }
    // All three searches always run; a value in any of them counts.
    const bool inBytes = ContentSearch::Holds(originals, ContentKind::Binary, pdf);
    const bool inDecoded = ContentSearch::Holds(originals, ContentKind::Binary, read.Decoded);
    return ContentSearch::Holds(originals, ContentKind::Text, read.Text) || inBytes || inDecoded;
}

// Opens a container with the archive library and checks each entry's name and content.
class ContainerReader {
public:
    // depth is this container's nesting level, 1 for a file on disk.
    ContainerReader(ContentCheck& check, std::string location, int depth)
        : check_(check), location_(std::move(location)), depth_(depth) {}

    void FromFile(int file) {
        ArchivePtr reader = NewReader();
        if (archive_read_open_fd(reader.get(), file, 1 << 16) != ARCHIVE_OK) {
            Unchecked(location_, ErrorOf(reader.get()));
            return;
        }
        ReadEntries(reader.get());
    }

    void FromMemory(const std::string& bytes) {
        ArchivePtr reader = NewReader();
        if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
            Unchecked(location_, ErrorOf(reader.get()));
            return;
        }
        ReadEntries(reader.get());
    }

private:
    void Unchecked(const std::string& where, const std::string& why) {
        check_.result_.Unchecked.Add(where, why);
    }

    void ReadEntries(archive* reader) {
        for (;;) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(reader, &entry);
            if (status == ARCHIVE_EOF) {
                return;
            }
            // Entries with warnings are still read; a worse status stops this container and leaves
            // its remaining entries unchecked.
            if (status < ARCHIVE_WARN) {
                Unchecked(location_, ErrorOf(reader));
                return;
            }
            const char* path = archive_entry_pathname(entry);
            const std::string inner = location_ + ": " + (path != nullptr ? path : "?");
            // An entry's name is searched as text whatever its content, so an encrypted entry's
            // name is still checked.
            if (path != nullptr && HoldsHit(path, TextRules(check_.originals_))) {
                check_.result_.Names.Add(inner);
            }
            if (archive_entry_is_encrypted(entry)) {
                Unchecked(inner, "encrypted");
                continue;
            }
            // Only regular files are read; false means the stream cannot be read on, so the rest
            // of the container is skipped.
            if (archive_entry_filetype(entry) == AE_IFREG &&
                !ReadEntry(reader, inner, path != nullptr && IsMarkupPart(path))) {
                return;
            }
        }
    }

    // False when the container cannot be read on.
    // A markup part (an office document's XML) is searched as its bytes stand and, once whole, as
    // the text a reader sees in it.
    bool ReadEntry(archive* reader, const std::string& inner, bool markupPart) {
        std::string head;
        std::string piece(1 << 16, '\0');
        const auto read = [&]() -> la_ssize_t {
            return archive_read_data(reader, piece.data(), piece.size());
        };
        la_ssize_t n = 0;
        // Counts what the container gives; false once the file's containers gave their budget.
        const auto within = [&] {
            // The chunk that crosses the budget is counted but not appended, since the && stops at
            // within's false; the count is shared by all nested readers of one file.
            check_.contentRead_ += static_cast<std::size_t>(n);
            return check_.contentRead_ <= ContentCheck::kContainerContent;
        };
        // Reads at least the head size, overshooting by up to one chunk, to judge the kind; ends
        // on end of data, error or budget.
        while (head.size() < kHead && (n = read()) > 0 && within()) {
            head.append(piece.data(), static_cast<std::size_t>(n));
        }
        if (n < 0) {
            Unchecked(inner, ErrorOf(reader));
            return false;
        }
        const ContentKind kind = KindOf(head);
        // Office documents are recognised by their first bytes but not searched.
        if (kind == ContentKind::OfficeDocument) {
            Unchecked(inner, "office document, not looked inside");
            return true;
        }
        const auto beyondContent = [&] {
            Unchecked(inner, "the archives inside archives expand beyond " +
                                 std::to_string(ContentCheck::kContainerContent >> 30) +
                                 " GiB, the most a file's are read to");
            return false;
        };
        if (kind == ContentKind::Container) {
            // Room left of the memory budget after the outer containers held now: with 60 MiB
            // held, 36 MiB remain.
            const std::size_t room = ContentCheck::kContainerMemory - check_.containersHeld_;
            if (depth_ >= kDeepestContainer) {
                Unchecked(inner, "container inside " + std::to_string(depth_) +
                                     " others, deeper than any is opened");
                return true;
            }
            // n > 0 skips reading when the head already reached the end; reading stops once head
            // exceeds room, which the next test reports.
            while (head.size() <= room && n > 0 && (n = read()) > 0 && within()) {
                head.append(piece.data(), static_cast<std::size_t>(n));
            }
            if (n < 0) {
                Unchecked(inner, ErrorOf(reader));
                return false;
            }
            if (check_.contentRead_ > ContentCheck::kContainerContent) {
                return beyondContent();
            }
            if (head.size() > room) {
                Unchecked(inner, "container larger than the room left to open it in memory (" +
                                     std::to_string(ContentCheck::kContainerMemory >> 20) +
                                     " MiB for all at once)");
                return true;
            }
            // Held while the inner container is read and given back after, so later siblings
            // regain the room and nested ones see less.
            check_.containersHeld_ += head.size();
            ContainerReader(check_, inner, depth_ + 1).FromMemory(head);
            check_.containersHeld_ -= head.size();
            return true;
        }
        if (check_.contentRead_ > ContentCheck::kContainerContent) {
            return beyondContent();
        }
        // Markup parts and PDFs are also kept whole for document reading; other content is only
        // streamed.
        const bool whole = markupPart || kind == ContentKind::Pdf;
        ContentSearch search(check_.originals_, kind, nullptr);
        search.Stream().Feed(head);
        std::string part = whole ? head : std::string();
        while (n > 0 && (n = read()) > 0 && within()) {
            const std::string_view bytes(piece.data(), static_cast<std::size_t>(n));
            search.Stream().Feed(bytes);
            // Appending stops once part passes the limit, so a size beyond kLargestPart marks a
            // part too large to read as a document.
            if (whole && part.size() <= kLargestPart) {
                part += bytes;
            }
        }
        if (n < 0) {
            Unchecked(inner, ErrorOf(reader));
            return false;
        }
        if (check_.contentRead_ > ContentCheck::kContainerContent) {
            return beyondContent();
        }
        // Finish runs only when every byte arrived; errors and an exceeded budget return before
        // the entry can be recorded as found.
        search.Stream().Finish();
        bool found = search.Found();
        if (markupPart) {
            // The reader-visible text is searched besides the raw bytes; either finding counts.
            found = SearchMarkupText(part, inner) || found;
        } else if (kind == ContentKind::Pdf && part.size() > kLargestPart) {
            Unchecked(inner, "PDF larger than " + std::to_string(kLargestPart >> 20) +
                                 " MiB, too large to read as a document");
        } else if (kind == ContentKind::Pdf) {
            found = PdfHolds(check_.originals_, part, inner, check_.result_) || found;
        }
        // Hits inside containers are recorded here by inner location; only the file's own bytes
        // are returned to the caller.
        if (found) {
            check_.result_.Files.Add(inner);
        }
        return true;
    }

    // True when the text a reader sees in the part holds a value.
    bool SearchMarkupText(const std::string& part, const std::string& inner) {
        if (part.size() > kLargestPart) {
            Unchecked(inner, "document part larger than " + std::to_string(kLargestPart >> 20) +
                                 " MiB, too large to read as a document");
            return false;
        }
        const std::optional<std::string> text = MarkupText(part);
        // MarkupText gives nothing when the part does not parse as XML.
        if (!text) {
            Unchecked(inner, "document part that cannot be read as XML");
            return false;
        }
        return ContentSearch::Holds(check_.originals_, ContentKind::Text, *text);
    }

    ContentCheck& check_;
    std::string location_;
    int depth_;
};

bool ContentCheck::CheckFile(int file, std::size_t size, const std::string& location, bool testData,
                             const std::vector<std::uint32_t>* own) {
    // A byte more than the file's size: a short read then shows its end without another read.
    const std::size_t asked = std::min(size + 1, kHead);
    // pread reads at offset 0 without moving the file position.
    const ssize_t n = pread(file, head_.get(), asked, 0);
    if (n < 0) {
        result_.Unchecked.Add(location, "cannot be read");
        return false;
    }
    const std::string_view head(head_.get(), static_cast<std::size_t>(n));
    ContentKind kind = KindOf(head);
    if (kind == ContentKind::Container) {
        // Each file on disk starts with its own content budget; false because what containers hold
        // is recorded entry by entry.
        contentRead_ = 0;
        ContainerReader(*this, location, 1).FromFile(file);
        return false;
    }
    if (kind == ContentKind::OfficeDocument) {
        result_.Unchecked.Add(location, "office document, not looked inside");
        return false;
    }
    // A test data PDF falls through and is searched as binary.
    if (kind == ContentKind::Pdf && !testData) {
        return CheckPdf(file, size, location);
    }
    if (testData) {
        kind = ContentKind::Binary; // whatever its bytes look like
    }
    ContentSearch search(originals_, kind, own);
    // The head read already is searched first: a small file is then read only once.
    search.Stream().Feed(head);
    if (head.size() < asked) {
        search.Stream().Finish();
    } else if (!SearchFile(file, search.Stream(), size + 1, static_cast<off_t>(head.size()))) {
        result_.Unchecked.Add(location, "cannot be read");
        return false;
    }
    return search.Found();
}

bool ContentCheck::CheckPdf(int file, std::size_t size, const std::string& location) {
    // A PDF too large to read whole is still searched as its raw bytes, after being noted as
    // unchecked.
    if (size > kLargestPart) {
        result_.Unchecked.Add(location, "PDF larger than " + std::to_string(kLargestPart >> 20) +
                                            " MiB, too large to read as a document");
        ContentSearch search(originals_, ContentKind::Binary, nullptr);
        if (!SearchFile(file, search.Stream(), size + 1, 0)) {
            result_.Unchecked.Add(location, "cannot be read");
            return false;
        }
        return search.Found();
    }
    std::string pdf(size, '\0');
    // A short read, as from a file that shrank, counts as unreadable.
    if (PreadWhole(file, pdf.data(), pdf.size(), 0) != pdf.size()) {
        result_.Unchecked.Add(location, "cannot be read");
        return false;
    }
    return PdfHolds(originals_, pdf, location, result_);
}

} // namespace kestrin
