/*
 * Builds a sample clinic archive in a folder: data files in sub-folders by test type, plus a
 * Firebird database, LogData.FB, whose Downloads table describes them. RowMaker, seeded from the
 * options, draws every random choice from one generator, so the same options give the same archive
 * only while the sequence of draws stays the same. Rows are made, optionally joined by awkward
 * cases, shuffled, given files and then inserted. MakeSampleArchive checks the options and the
 * engine first, and removes a folder it created if any later step throws.
 */
#include "tools/SampleArchive.h"

#include "testdata/TestDataFile.h"
#include "tools/PatientBlock.h"

#include "database/Database.h"
#include "database/EngineProbe.h"
#include "database/Query.h"
#include "database/Transaction.h"
#include "firebird/CreateDatabase.h"
#include "support/FileSystem.h"
#include "support/UniqueFd.h"
#include "text/Text1252.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace kestrin {
namespace {

// One Downloads row and its file. Empty optionals are written as SQL NULL, and texts stay
// Windows-1252 bytes until AsStored converts them.
struct SampleRow {
    std::optional<std::string> Name;
    std::optional<std::string> Id;
    std::string Forename;
    std::string MothersName;
    std::string Notes;
    // Defaults to "F"; awkward rows set "T" for a deleted test, or NULL.
    std::optional<std::string> PendingDelete = std::string("F");
    std::string TestType;
    std::optional<int> TestTypeSub;
    std::string StoredName;
    std::string FilePath; // relative to the archive; empty when the row has no file
    // A negative size means no file is written for the row.
    int FileSize = 0;
};

constexpr std::array<const char*, 16> kSurnames = {
    "Murphy", "Kelly",   "Byrne", "Ryan",       "Walsh", "Doyle", "McCarthy", "Gallagher",
    "Nolan",  "Brennan", "Quinn", "Fitzgerald", "Lynch", "Dunne", "Kennedy",  "Moran"};
constexpr std::array<const char*, 16> kForenames = {
    "Aoife",  "Sean", "Ciara",   "Liam", "Niamh",  "Conor",   "Saoirse", "Oisin",
    "Roisin", "Eoin", "Grainne", "Cian", "Sinead", "Darragh", "Orla",    "Fionn"};
constexpr std::array<const char*, 4> kTestTypes = {"TEQ", "ABR", "DP", "DPG"};

std::string ToPosix(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Every byte recognisable, none zero, so a test sees exactly which bytes changed.
std::vector<char> FileContent(const SampleRow& row, int number, std::uint32_t seed) {
    // Filler bytes run from 0x21 to 0x7A. With i = 0, number = 0 and seed = 0 the first byte is
    // 0x21, '!', and each next byte steps 7 along the cycle of 90.
    std::vector<char> content(static_cast<std::size_t>(row.FileSize));
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] =
            static_cast<char>(0x21 + (i * 7 + static_cast<std::size_t>(number) * 13 + seed) % 90);
    }
    // A file too short to hold the whole patient block keeps only filler.
    if (content.size() < static_cast<std::size_t>(sample::kBlockOffset + sample::kBlockSize)) {
        return content;
    }
    char* block = content.data() + sample::kBlockOffset;
    auto put = [&](sample::BlockField field, const std::string& text) {
        // Each field is zero-filled first and the text is cut to the field's length, so a text
        // exactly as long as the field has no terminating zero, and a shorter one is zero-padded.
        std::memset(block + field.Offset, 0, static_cast<std::size_t>(field.Length));
        std::memcpy(block + field.Offset, text.data(),
                    std::min<std::size_t>(text.size(), static_cast<std::size_t>(field.Length)));
    };
    put(sample::kName, row.Name.value_or(""));
    put(sample::kForename, row.Forename);
    put(sample::kId, row.Id.value_or(""));
    put(sample::kMothersName, row.MothersName);
    return content;
}

void WriteFile(const std::string& path, const std::vector<char>& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // O_TRUNC replaces any file at the same path. A single write must take the whole content, and
    // the result of closing is checked as well; any failure throws with errno's text.
    UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd ||
        write(fd.get(), content.data(), content.size()) != static_cast<ssize_t>(content.size()) ||
        fd.Close() != 0) {
        throw std::runtime_error("Cannot write " + path + ": " + std::strerror(errno));
    }
}

class RowMaker {
public:
    explicit RowMaker(const SampleArchiveOptions& options)
        : options_(options), random_(options.Seed) {}

    // Draws happen in a fixed order: forename, mother's name, clinic number, test type, then a
    // sub-type only for DP. The stored name numbers files from T1.dta in call order, so adding or
    // moving a call shifts all later data for the same seed.
    SampleRow Test(const std::optional<std::string>& name, const std::optional<std::string>& id) {
        SampleRow row;
        row.Name = name;
        row.Id = id;
        row.Forename = kForenames[Pick(kForenames.size())];
        row.MothersName = kSurnames[Pick(kSurnames.size())];
        row.Notes = "Seen at clinic " + std::to_string(Pick(40));
        row.TestType = kTestTypes[Pick(kTestTypes.size())];
        if (row.TestType == "DP") {
            row.TestTypeSub = Pick(2) == 0 ? 1 : 2;
        }
        row.StoredName = "T" + std::to_string(++files_) + ".dta";
        row.FileSize = options_.FileSize;
        return row;
    }

    // count must be non-zero; the result is the generator's output modulo count.
    std::size_t Pick(std::size_t count) { return static_cast<std::size_t>(random_() % count); }
    std::mt19937& Random() { return random_; }

private:
    // Held by reference, so the maker must not outlive the options it was built from.
    const SampleArchiveOptions& options_;
    std::mt19937 random_;
    int files_ = 0;
};

// Where the clinic software keeps the row's file: the same rule the anonymiser looks it up by.
void PlaceFile(SampleRow& row) {
    // Called only for the four known test types. The sub-type is supplied lazily, and a NULL
    // sub-type is passed as 0.
    const auto location =
        LocationOfTestType(row.TestType, [&] { return row.TestTypeSub.value_or(0); });
    // Backslashes in the stored name become slashes, so "2014\nested.dta" lands in a nested folder
    // under the sub-folder.
    row.FilePath =
        location->SubFolder + "/" + ToPosix(ReplaceExtension(row.StoredName, location->Extension));
}

// One hard case of real archives; what a row leaves empty is as for any other test.
struct AwkwardRow {
    std::optional<std::string> Name;
    std::optional<std::string> Id;
    // Two levels: an empty outer value keeps what RowMaker::Test chose, while an engaged outer
    // value holding an empty inner one stores NULL.
    std::optional<std::optional<std::string>> PendingDelete = {};
    // An empty TestType or StoredName keeps the generated one.
    std::string TestType = {};
    std::optional<std::optional<int>> TestTypeSub = {};
    std::string StoredName = {};
    std::optional<int> FileSize = {}; // -1: no file
};

const std::optional<std::string> kNull;
// Outer engaged and inner empty, so PendingDelete is written as NULL, unlike a plain {}, which
// keeps "F".
const std::optional<std::optional<std::string>> kNullFlag = std::optional<std::string>();

// Each in a row of its own or a patient of its own.
const std::vector<AwkwardRow>& AwkwardRows() {
    static const std::vector<AwkwardRow> rows = {
        {"O'Neil Siobhan", "AW-QUOTE"},
        {"x'' ' OR 1=1 --", "AW-TWOQUOTES"},
        {"D\x92"
         "Arcy Eamon",
         "AW-CP1252"},
        {"Beaul\xE9 Ren\xE9", "AW-ACCENT"},
        {"   Leading Blanks", "AW-LEAD"},
        {"Trailing Blanks   ", "AW-TRAIL"},
        {"Tab\tName", "AW-TAB"},
        {kNull, "AW-NULLNAME"},
        {"Null Id Patient", kNull},
        {"", ""},
        {kNull, kNull},
        {"Same Name", "AW-SAME-1"},
        {"Same Name", "AW-SAME-2"},
        {"same name", "AW-SAME-1"},
        // One patient with a deleted test among live ones, one whose tests are all deleted.
        {"Partly Deleted", "AW-PARTDEL"},
        {"Partly Deleted", "AW-PARTDEL", std::optional<std::string>("T")},
        {"All Deleted", "AW-ALLDEL", std::optional<std::string>("T")},
        {"All Deleted", "AW-ALLDEL", std::optional<std::string>("T")},
        {"Null Flag", "AW-NULLFLAG", kNullFlag},
        {"Type Lower", "AW-TYPES", {}, "dp"},
        {"Type Lower", "AW-TYPES", {}, "DP "},
        {"Type Lower", "AW-TYPES", {}, "XYZ"},
        {"Dp Kinds", "AW-DP", {}, "DP", std::optional<int>(2)},
        {"Dp Kinds", "AW-DP", {}, "DP", std::optional<int>()},
        {"Short File", "AW-SIZE", {}, "", {}, "", 2047},
        {"Short File", "AW-SIZE", {}, "", {}, "", 2048},
        {"Missing File", "AW-MISSING", {}, "", {}, "gone.dta", -1},
        {"Stored Names", "AW-NAMES", {}, "TEQ", {}, "noextension"},
        {"Stored Names", "AW-NAMES", {}, "TEQ", {}, "two.dots.dta"},
        {"Stored Names", "AW-NAMES", {}, "TEQ", {}, "already.VekTE"},
        {"Stored Names", "AW-NAMES", {}, "TEQ", {}, "2014\\nested.dta"},
        {"Folder Case", "AW-CASE", {}, "ABR", {}, "CaseFolder.dta"},
        // Names that would reach outside the test data sub-folder of the copy.
        {"Escape Attempt", "AW-ESCAPE", {}, "TEQ", {}, "..\\DPGfiles\\escape.dta"},
        {"Escape Attempt", "AW-ESCAPE", {}, "TEQ", {}, "C:\\Kestrin\\drive.dta"},
    };
    return rows;
}

void AddAwkwardRows(RowMaker& maker, std::vector<SampleRow>& rows) {
    for (const AwkwardRow& awkward : AwkwardRows()) {
        // Each awkward row still goes through Test, so it takes its random draws and a file number
        // like any other row; the given fields then overwrite the generated ones.
        SampleRow& row = rows.emplace_back(maker.Test(awkward.Name, awkward.Id));
        if (awkward.PendingDelete) {
            row.PendingDelete = *awkward.PendingDelete;
        }
        if (!awkward.TestType.empty()) {
            row.TestType = awkward.TestType;
        }
        if (awkward.TestTypeSub) {
            row.TestTypeSub = *awkward.TestTypeSub;
        }
        if (!awkward.StoredName.empty()) {
            row.StoredName = awkward.StoredName;
        }
        if (awkward.FileSize) {
            row.FileSize = *awkward.FileSize;
        }
    }
}

void CreateSchema(firebird::Database& database) {
    firebird::Transaction transaction(database);
    firebird::Query query(database, transaction);
    transaction.StartTransaction();
    for (const char* statement :
         {"CREATE TABLE Downloads (DOWNLOADID INTEGER NOT NULL PRIMARY KEY, TESTDATE DATE, "
          "PATIENTNAME VARCHAR(40), PATIENTID VARCHAR(20), FORENAME VARCHAR(40), "
          "MOTHERSNAME VARCHAR(40), NOTES VARCHAR(200), DATEOFBIRTH DATE, PendingDelete CHAR(1), "
          "TestType VARCHAR(5), TestTypeSub INTEGER, DTAFileName VARCHAR(120))",
          "CREATE INDEX IDX_DOWNLOADS_PATIENTNAME ON Downloads (PATIENTNAME)"}) {
        query.SetSQL(statement);
        query.ExecQuery();
        // Each statement is committed before the next one starts, so the index is made on a table
        // that is already committed. The final Commit ends the transaction the loop leaves open.
        transaction.Commit();
        transaction.StartTransaction();
    }
    transaction.Commit();
}

void SetOptional(firebird::Query& query, int index, const std::optional<std::string>& value) {
    if (value) {
        query.SetParam(index, *value);
    } else {
        query.SetParamNull(index);
    }
}

// A database in UTF8 holds its texts as UTF-8; the test data files keep Windows-1252.
std::optional<std::string> AsStored(const std::optional<std::string>& text, bool utf8) {
    // Converts only when the database stores UTF-8, so "\xE9" becomes C3 A9. The flag and the test
    // type are passed unconverted.
    return text && utf8 ? ToUtf8(FromCodePage1252(*text)) : text;
}

void InsertRows(firebird::Database& database, const std::vector<SampleRow>& rows, RowMaker& maker,
                bool utf8) {
    firebird::Transaction transaction(database);
    firebird::Query insert(database, transaction);
    transaction.StartTransaction();
    insert.SetSQL(
        "INSERT INTO Downloads (DOWNLOADID, TESTDATE, PATIENTNAME, PATIENTID, FORENAME, "
        "MOTHERSNAME, NOTES, DATEOFBIRTH, PendingDelete, TestType, TestTypeSub, DTAFileName) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    insert.Prepare();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SampleRow& row = rows[i];
        // Builds a date text of the form "YYYY-0M-1D": the month is 1 to 9, the day 10 to 18, and
        // the year is the base plus a draw below span. With base 2010, draws of 3, 4 and 7 for
        // year, month and day give "2013-05-17".
        const auto day = [&](int base, int span) {
            return std::to_string(base +
                                  static_cast<int>(maker.Pick(static_cast<std::size_t>(span)))) +
                   "-0" + std::to_string(1 + maker.Pick(9)) + "-1" + std::to_string(maker.Pick(9));
        };
        // Ids follow the shuffled order, starting at 1.
        insert.SetParam(0, static_cast<std::int64_t>(i + 1));
        insert.SetParam(1, day(2010, 10) + " 10:15:00");
        SetOptional(insert, 2, AsStored(row.Name, utf8));
        SetOptional(insert, 3, AsStored(row.Id, utf8));
        SetOptional(insert, 4, AsStored(row.Forename, utf8));
        SetOptional(insert, 5, AsStored(row.MothersName, utf8));
        SetOptional(insert, 6, AsStored(row.Notes, utf8));
        insert.SetParam(7, day(1930, 80));
        SetOptional(insert, 8, row.PendingDelete);
        insert.SetParam(9, row.TestType);
        if (row.TestTypeSub) {
            insert.SetParam(10, static_cast<std::int64_t>(*row.TestTypeSub));
        } else {
            insert.SetParamNull(10);
        }
        SetOptional(insert, 11, AsStored(row.StoredName, utf8));
        insert.ExecQuery();
        // Commits every 10000 rows so that one transaction does not hold the whole insert.
        if ((i + 1) % 10000 == 0) {
            transaction.Commit();
            transaction.StartTransaction();
        }
    }
    transaction.Commit();
}

// The archive's files, then its database, in a folder that exists.
SampleArchiveSummary MakeArchiveIn(const std::string& folder, const SampleArchiveOptions& options,
                                   const firebird::Engine& engine) {
    RowMaker maker(options);
    std::vector<SampleRow> rows;
    // Leaves room for the awkward rows as well.
    rows.reserve(static_cast<std::size_t>(options.Patients * options.TestsPerPatient + 64));
    for (int p = 0; p < options.Patients; ++p) {
        std::string number = std::to_string(p + 1);
        // Zero-pads to six digits: patient index 41 becomes "000042", giving the id "K000042".
        number.insert(0, 6 - std::min<std::size_t>(6, number.size()), '0');
        const std::string name = std::string(kSurnames[maker.Pick(kSurnames.size())]) + " " +
                                 kForenames[maker.Pick(kForenames.size())] + " " + number;
        const std::string id = "K" + number;
        for (int t = 0; t < options.TestsPerPatient; ++t) {
            rows.push_back(maker.Test(name, id));
        }
    }
    if (options.Awkward) {
        AddAwkwardRows(maker, rows);
    }
    // Stored in another order than the names, as tests arrive in a clinic.
    std::shuffle(rows.begin(), rows.end(), maker.Random());

    SampleArchiveSummary summary;
    for (const std::string sub : {"DTAfiles", "ABRfiles", "DPGfiles"}) {
        std::filesystem::create_directories(folder + sub);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SampleRow& row = rows[i];
        // Rows whose type is not exactly one of the four, such as "dp" or "DP ", get no FilePath
        // and no file.
        if (row.TestType != "TEQ" && row.TestType != "ABR" && row.TestType != "DP" &&
            row.TestType != "DPG") {
            continue;
        }
        PlaceFile(row);
        // Rows marked as having no file, and stored names containing ".." or a drive colon, get no
        // file written, so nothing lands outside a type's sub-folder.
        if (row.FileSize < 0 || row.StoredName.find("..") != std::string::npos ||
            row.StoredName.find(':') != std::string::npos) {
            continue;
        }
        // FileContent takes the shuffled index, so a file's content depends on the row's position
        // after the shuffle.
        WriteFile(folder + row.FilePath, FileContent(row, static_cast<int>(i), options.Seed));
        ++summary.Files;
        summary.Bytes += row.FileSize;
    }
    if (options.Awkward) {
        // A file the escaping name would reach, and a sub-folder spelt in another letter case.
        SampleRow bait = maker.Test("Bait", "AW-BAIT");
        // The bait's Test draws from the same generator, so it also shifts the dates that
        // InsertRows draws next.
        WriteFile(folder + "DPGfiles/escape.VekTE", FileContent(bait, 0, options.Seed));
        // Renamed after every file has been written, so on disk the sub-folder's letter case no
        // longer matches the name it was written under.
        std::filesystem::rename(folder + "ABRfiles", folder + "abrFILES");
        summary.Files += 1;
        summary.Bytes += bait.FileSize;
    }

    firebird::CreateDatabase(options.LibraryName, folder + "LogData.FB", kArchiveUser,
                             kArchivePassword, options.CharacterSet, 8192, 1, engine);
    firebird::Database database;
    database.DBName = folder + "LogData.FB";
    database.LibraryName = options.LibraryName;
    database.DBParams = {.UserName = kArchiveUser, .Password = kArchivePassword};
    database.Open();
    CreateSchema(database);
    // UTF8 and UNICODE_FSS databases get their texts converted to UTF-8; other character sets get
    // the Windows-1252 bytes as they are.
    InsertRows(database, rows, maker,
               options.CharacterSet == "UTF8" || options.CharacterSet == "UNICODE_FSS");
    database.Close();

    summary.Rows = static_cast<int>(rows.size());
    std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> identities;
    for (const SampleRow& row : rows) {
        identities.emplace_back(row.Name, row.Id);
    }
    std::sort(identities.begin(), identities.end());
    // Counts distinct (name, id) pairs, compared byte for byte with NULL ordered first. "Same
    // Name" and "same name" with one id count as two patients, and "" with "" differs from NULL
    // with NULL.
    summary.Patients =
        static_cast<int>(std::unique(identities.begin(), identities.end()) - identities.begin());
    return summary;
}

} // namespace

SampleArchiveSummary MakeSampleArchive(const SampleArchiveOptions& options) {
    // Zero patients passes. A negative count or size, or fewer than one test per patient, throws
    // before anything is touched.
    if (options.Patients < 0 || options.TestsPerPatient < 1 || options.FileSize < 0) {
        throw std::invalid_argument("patients, tests per patient and file size must be positive");
    }
    const firebird::Engine* engine = firebird::EngineMaking(options.Structure);
    if (engine == nullptr) {
        throw std::invalid_argument("no engine makes databases of on-disk structure " +
                                    std::to_string(options.Structure));
    }
    const std::string folder = IncludeTrailingDelimiter(options.Folder);
    if (FileExists(folder + "LogData.FB")) {
        throw std::runtime_error(folder + "LogData.FB already exists");
    }
    // Nothing is made with an engine that cannot make the database.
    if (const firebird::EngineState state =
            firebird::CheckEngineLoads(options.LibraryName, *engine);
        !state.Loads) {
        throw std::runtime_error("the database engine " +
                                 firebird::EngineStateText(*engine, state) + "\n" + state.Error);
    }
    // Recorded before the folder is created, so a failure removes only a folder made here; a
    // folder that already existed is kept.
    const bool made = !DirectoryExists(ExcludeTrailingDelimiter(folder));
    std::filesystem::create_directories(folder);
    try {
        return MakeArchiveIn(folder, options, *engine);
    } catch (...) {
        if (made) {
            RemoveTree(ExcludeTrailingDelimiter(folder)); // no half-made archive is left
        }
        throw;
    }
}

} // namespace kestrin
