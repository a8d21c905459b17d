/*
 * Runs whole anonymisation runs through RunFixture on archives built here and judges the check of
 * the copy by the run's single message and its report file. Each archive holds a database built
 * from kSchema plus rows and extra statements, test data files under DTAfiles, and any other files
 * a test adds. Every test follows the same order: MakeArchive, then Run, which asserts exactly one
 * message, then Report. The tests cover leftovers for each database structure, clean archives
 * reporting nothing, documents read as their readers see them, and a deliberately broken rewrite.
 */
#include "engine/Messages.h"
#include "tests/common/Downloads.h"
#include "tests/engine/RunFixture.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>

namespace kestrin {
namespace {

namespace fs = std::filesystem;
using testing::WriteBytes;

// Row fills the eleven columns of this table in the order declared here.
const char* const kSchema =
    "CREATE TABLE Downloads (DOWNLOADID INTEGER NOT NULL PRIMARY KEY, PATIENTNAME VARCHAR(60), "
    "PATIENTID VARCHAR(20), FORENAME VARCHAR(40), MOTHERSNAME VARCHAR(40), NOTES VARCHAR(200), "
    "DATEOFBIRTH DATE, PendingDelete CHAR(1), TestType VARCHAR(5), TestTypeSub INTEGER, "
    "DTAFileName VARCHAR(60))";

// Name, Id and Forename go into a Downloads row, and Name and Id also go into the test data file
// when File is set; the check compares the copy against these values.
struct Patient {
    std::string Name;
    std::string Id;
    std::string Forename = {};
    std::string File = {}; // under DTAfiles, without extension; none for no test data file
};

// With no File, DTAFileName becomes "none.dta". Every row also carries the flag 'F' and the type
// 'TEQ', which is why a one-letter original "F" must not be reported.
std::string Row(int key, const Patient& patient) {
    return "INSERT INTO Downloads VALUES (" + std::to_string(key) + ", '" + patient.Name + "', '" +
           patient.Id + "', '" + patient.Forename + "', '', 'Seen', '1970-01-02', 'F', 'TEQ', " +
           "NULL, '" + (patient.File.empty() ? "none" : patient.File) + ".dta')";
}

// A zip file as an export tool writes it: each entry deflated.
void WriteZip(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& entries) {
    // archive_write_free closes the writer if it is still open and frees it, also when a failed
    // assertion returns from this helper early.
    const std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(),
                                                             archive_write_free);
    archive_write_set_format_zip(writer.get());
    archive_write_set_options(writer.get(), "zip:compression=deflate");
    ASSERT_EQ(archive_write_open_filename(writer.get(), path.c_str()), ARCHIVE_OK);
    for (const auto& [name, content] : entries) {
        const std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                             archive_entry_free);
        archive_entry_set_pathname(entry.get(), name.c_str());
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        // The size is set before the header is written, and archive_write_data must then accept
        // the whole content in one call.
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
        ASSERT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK);
        ASSERT_EQ(archive_write_data(writer.get(), content.data(), content.size()),
                  static_cast<la_ssize_t>(content.size()));
    }
    // Closing writes the end of the zip, including its central directory, so a reader can list the
    // entries.
    ASSERT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
}

// settings_ and structure_ are read only when Run and MakeArchive are called, so tests change them
// before those calls.
class CopyCheckTest : public testing::RunFixture {
protected:
    void MakeArchive(const std::vector<Patient>& patients,
                     const std::vector<std::string>& statements = {}) {
        // The schema comes first, then the rows keyed from 1 in the order given, then the extra
        // statements, so those statements may refer to Downloads and its rows.
        std::vector<std::string> all = {kSchema};
        for (std::size_t i = 0; i < patients.size(); ++i) {
            all.push_back(Row(static_cast<int>(i) + 1, patients[i]));
            if (!patients[i].File.empty()) {
                testing::WriteTestDataFile(Archive() + "DTAfiles/" + patients[i].File + ".VekTE",
                                           patients[i].Name, patients[i].Id);
            }
        }
        all.insert(all.end(), statements.begin(), statements.end());
        fs::create_directories(Archive());
        testing::CreateArchiveDatabase(Archive() + "LogData.FB", all, {.Structure = structure_});
    }

    void Run() {
        AnonymisationRun run(host_, settings_);
        run.Execute();
        // Each run must end with exactly one message to the host; the tests read it as Messages[0]
        // and wrap Run in ASSERT_NO_FATAL_FAILURE to stop when it does not.
        ASSERT_EQ(host_.Messages.size(), 1u);
    }

    std::string Report() const { return testing::ReadBytes(testing::RunFixture::Report()); }

    RunSettings settings_ = Settings();
    int structure_ = 12; // of the archive's database
};

// The check reads a database of each structure the build's engines open: Firebird 2.5's has
// fewer system tables to read.
class CopyCheckOfEachStructureTest : public CopyCheckTest,
                                     public ::testing::WithParamInterface<int> {
protected:
    // The base SetUp runs first, then the parameter replaces the default structure before the test
    // body builds its archive.
    void SetUp() override {
        CopyCheckTest::SetUp();
        structure_ = GetParam();
    }
};

// Each place where a real identity was left must be reported by kind and place.
TEST_P(CopyCheckOfEachStructureTest, EveryLeftoverIsFoundAndNamedByKindAndPlace) {
    const std::string kLong = "Fitzgerald-Montgomery Alexandra"; // longer than the 20-byte field
    // Among the extra objects, VISITS.REF holds "K12", and LABEL computes "Wu" in its source.
    // CALLS.TOPIC holds the forename "Mei" and BODY holds "Wu", while the second CALLS row and
    // CALLER hold nothing. WIDE.B holds "K13", the view and the procedure name "Ngo" and "Byrne
    // Sean", and the table comment names "Wu".
    MakeArchive(
        {{"Li", "K12", "Mei", "t1"},
         {"Wu", "K13", "", "t2"},
         {"Ngo", "K14", "", "t3"},
         {"   Leading Blank", "K15", "", "t4"},
         {kLong, "K16", "", "t5"},
         {"Murphy Aoife", "K17", "Saoirse", "t6"},
         {"Beaul\xE9 Ren\xE9", "K18", "", "t7"},
         {"Byrne Sean", "K19"}},
        {"CREATE TABLE VISITS (REF VARCHAR(10), LABEL COMPUTED BY ('Wu'))",
         "INSERT INTO VISITS (REF) VALUES ('K12')",
         "CREATE TABLE CALLS (CALLER VARCHAR(10), TOPIC VARCHAR(30), BODY BLOB SUB_TYPE 1)",
         "INSERT INTO CALLS VALUES ('desk', 'rang about Mei', 'She said Wu')",
         "INSERT INTO CALLS VALUES ('desk', 'no answer', 'None')",
         "CREATE TABLE WIDE (A VARCHAR(20000), B VARCHAR(20000))", // too wide for one pass
         "INSERT INTO WIDE VALUES ('kept', 'ref K13')",
         "CREATE VIEW V_SHORT AS SELECT DOWNLOADID FROM Downloads WHERE PATIENTNAME = 'Ngo'",
         "CREATE PROCEDURE P_FIND RETURNS (N INTEGER) AS BEGIN SELECT COUNT(*) FROM "
         "Downloads WHERE PATIENTNAME = 'Byrne Sean' INTO :N; SUSPEND; END",
         "COMMENT ON TABLE VISITS IS 'asked for by Wu'"});
    // Written by a file format that carries the name twice: the rewrite sets only the block.
    std::string murphy = testing::ReadBytes(Archive() + "DTAfiles/t6.VekTE");
    // Writes the name a second time at byte 400, fenced by zero bytes and away from the block, so
    // the rewritten file still holds it.
    murphy.replace(400, 14, std::string("\0Murphy Aoife\0", 14));
    WriteBytes(Archive() + "DTAfiles/t6.VekTE", murphy);
    // "Li" has two characters and stands alone on its line of text, so it counts.
    WriteBytes(Archive() + "export-short.csv", "ref;name\n1;Li\n");
    // The folder name "Wu" is a leftover, but readme.txt inside it holds nothing. With the
    // decomposed folder and "Li_2013", this makes the three names expected below.
    fs::create_directories(Archive() + "Wu");
    WriteBytes(Archive() + "Wu/readme.txt", "nothing here\n");
    // The stored name has leading blanks; the text holds it trimmed.
    WriteBytes(Archive() + "export-lead.txt", "Leading Blank, seen twice\n");
    // A test data file outside DTAfiles, in a copied folder, is expected under test data files
    // still holding a name.
    testing::WriteTestDataFile(Archive() + "DTAfiles - Copy/long.VekTE", kLong, "K16");
    WriteZip(Archive() + "bundle.zip", {{"notes/visit.txt", "Seen: Ngo, follow-up\n"}});
    WriteBytes(Archive() + "letter.pdf",
               "%PDF-1.4\n2 0 obj\n<< /Encrypt 3 0 R >>\nendobj\n1 0 obj\n"
               "<< /Length 12 /Filter /FlateDecode >>\nstream\nx\x9C\n"
               "endstream\nendobj\n%%EOF\n");
    fs::create_directories(Archive() + "Beaule\xCC\x81 Rene\xCC\x81"); // as a Mac names it
    WriteBytes(Archive() + "notes.txt", "Call Saoirse back on Monday.\n");
    // Empty name and ID leave the content clean; only the file's name holds an original, which the
    // report shows masked as "<name>_2013".
    testing::WriteTestDataFile(Archive() + "DTAfiles/Li_2013.VekTE", "", "");

    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_EQ(host_.Messages[0].Kind, MessageKind::Warning) << host_.Messages[0].Text;
    const std::string report = Report();
    const struct {
        const char* Kind;
        const char* Place;
    } kLeftovers[] = {
        {"Files holding an original name or ID", "DTAfiles/t6.VekTE"},
        {"Files holding an original name or ID", "export-short.csv"},
        {"File and folder names holding an original name or ID: 3 (", "DTAfiles/<name>_2013"},
        {"Table columns holding an original name or ID", "VISITS.REF (1 values)"},
        {"Table columns holding an original name or ID", "CALLS.TOPIC (1 values)"},
        {"Table columns holding an original name or ID", "CALLS.BODY (1 values)"},
        {"Table columns holding an original name or ID", "WIDE.B (1 values)"},
        {"Files holding an original name or ID", "export-lead.txt"},
        {"Test data files still holding a name or ID", "DTAfiles - Copy/long.VekTE (name"},
        {"Files holding an original name or ID", "bundle.zip: notes/visit.txt"},
        {"Could not be checked", "letter.pdf (encrypted PDF)"},
        {"Files holding an original name or ID", "notes.txt"},
        {"Database objects whose source or description holds an original name or ID",
         "V_SHORT (view)"},
        {"Database objects whose source or description holds an original name or ID",
         "P_FIND (procedure)"},
        {"Database objects whose source or description holds an original name or ID",
         "VISITS.LABEL (computed column)"},
        {"Database objects whose source or description holds an original name or ID",
         "VISITS (description of table)"},
    };
    for (const auto& [kind, place] : kLeftovers) {
        // Each heading is found indented by two spaces, and the place must stand on that same
        // line, which runs up to the next newline.
        const std::size_t line = report.find(std::string("  ") + kind);
        ASSERT_NE(line, std::string::npos) << kind << "\n" << report;
        const std::string text = report.substr(line, report.find('\n', line) - line);
        EXPECT_NE(text.find(place), std::string::npos) << place << "\n" << text;
    }
    // These columns hold no original value and must not be named anywhere in the report.
    for (const char* clean : {"CALLS.CALLER", "WIDE.A"}) {
        EXPECT_EQ(report.find(clean), std::string::npos) << clean << "\n" << report;
    }
    // The report may travel with the copy: none of the values stands in it on its own.
    for (const char* value : {"Li", "Wu", "Ngo", "K12", "Saoirse", "Murphy", "Beaul"}) {
        // Every occurrence of a value in the report must touch a letter or digit on one side, so a
        // value may appear only as part of a longer word, never on its own.
        for (std::size_t at = report.find(value); at != std::string::npos;
             at = report.find(value, at + 1)) {
            const char after = report[at + std::strlen(value)];
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(report[at - 1])) ||
                        std::isalnum(static_cast<unsigned char>(after)))
                << value << " in the report: " << report.substr(at - 20, 40);
        }
    }
}

// One instance per structure that BuiltStructures returns, each named "Structure" followed by its
// number.
INSTANTIATE_TEST_SUITE_P(Structures, CopyCheckOfEachStructureTest,
                         ::testing::ValuesIn(testing::BuiltStructures()),
                         [](const auto& info) { return "Structure" + std::to_string(info.param); });

struct CleanCase {
    const char* Name;
    std::vector<Patient> Patients;
};

class CleanArchiveTest : public CopyCheckTest, public ::testing::WithParamInterface<CleanCase> {};

// Fully anonymised copies whose originals are short, words of the schema, numbers inside the
// generated range or parts of other values: nothing may be reported.
TEST_P(CleanArchiveTest, SucceedsWithNothingReported) {
    MakeArchive(GetParam().Patients);
    ASSERT_NO_FATAL_FAILURE(Run());
    // A clean copy gives an information message whose text is exactly the success message.
    EXPECT_EQ(host_.Messages[0].Kind, MessageKind::Information) << host_.Messages[0].Text;
    EXPECT_EQ(host_.Messages[0].Text, messages::kSuccess);
    const std::string report = Report();
    EXPECT_NE(report.find("Check of the copy: nothing found"), std::string::npos) << report;
    // Only the first digits of the range's upper end are checked; its remaining digits are left
    // open.
    EXPECT_NE(report.find("Numbers used: 100000 to 10000"), std::string::npos) << report;
}

// In each case the originals occur in the copy only where they must not count. Examples are the
// IDs "1000" and "100001" inside the generated numbers, "Kat" and "Eoi" inside the other patient's
// names, and schema words such as "Down" inside the column names.
INSTANTIATE_TEST_SUITE_P(
    Archives, CleanArchiveTest,
    ::testing::Values(
        CleanCase{"ShortNames", {{"Li", "K1", "Al", "t1"}, {"Wu", "K2", "Bo", "t2"}}},
        CleanCase{"SchemaWords",
                  {{"Down", "1000", "Date", "t1"},
                   {"Birt", "Load", "", "t2"},
                   {"Downloads", "Names", "", "t3"}}},
        CleanCase{"NumbersInTheGeneratedRange",
                  {{"Ryan Kate", "100001", "", "t1"}, {"Kelly Tom", "1000", "", "t2"}}},
        CleanCase{"NamesDifferingInCase",
                  {{"Nolan Orla", "K7", "", "t1"}, {"NOLAN ORLA", "K8", "", "t2"}}},
        CleanCase{"AnIdInsideAnotherName",
                  {{"Moran Kate", "Kat", "", "t1"}, {"Dunne Eoin", "Eoi", "", "t2"}}},
        // An initial names no one: the rows' own flags ('F') and any letter alone stay clean.
        CleanCase{"OneCharacterValues",
                  {{"Ryan Kate", "K1", "F", "t1"}, {"Kelly Tom", "7", "T", "t2"}}}),
    [](const ::testing::TestParamInfo<CleanCase>& info) { return info.param.Name; });

// Office documents as a word processor stores them after an edit (a name split over two runs),
// a whole name in a photo's metadata whose parts are each too short to count in binary content,
// and an archive inside an archive that expands beyond what the check holds in memory: each is
// found, or said not to be checked, by its place. The same documents with names of no patient
// leave the copy clean.
TEST_F(CopyCheckTest, DocumentsAreReadAsTheirReadersSeeThem) {
    // The name is split after two characters across two runs, with a proofing mark and bold
    // formatting between them, so it is whole only to a reader of the document.
    const auto docx = [](const std::string& name) {
        return "<?xml version=\"1.0\"?><w:document xmlns:w=\"urn:w\"><w:body><w:p><w:r><w:t>"
               "Dear Mrs " +
               name.substr(0, 2) + "</w:t></w:r><w:proofErr/><w:r><w:rPr><w:b/></w:rPr><w:t>" +
               name.substr(2) + ",</w:t></w:r></w:p><w:p><w:r><w:t>Yours</w:t></w:r></w:p>" +
               "</w:body></w:document>";
    };
    // The name is split after three characters, with its start inside a span.
    const auto odt = [](const std::string& name) {
        return "<?xml version=\"1.0\"?><office:document-content xmlns:office=\"urn:o\" "
               "xmlns:text=\"urn:t\"><office:body><text:p>Seen: <text:span>" +
               name.substr(0, 3) + "</text:span>" + name.substr(3) +
               "</text:p></office:body></office:document-content>";
    };
    // The page's text as a word processor writes it: kerned inside the name.
    const auto page = [](const std::string& name) {
        // The name is split after its first letter, with a kerning number between the two strings
        // inside the TJ array.
        return "BT /F1 12 Tf 72 700 Td [(Dear Mrs " + name.substr(0, 1) + ")-18(" + name.substr(1) +
               ",)] TJ 0 -14 Td (Yours) Tj ET";
    };
    const auto pdf = [](const std::string& content, bool deflated) {
        std::string data = content;
        if (deflated) {
            // compressBound gives room enough for any result, and compress then shrinks size to
            // the real length, which becomes the stream's /Length.
            uLongf size = compressBound(static_cast<uLong>(content.size()));
            data.resize(size);
            compress(reinterpret_cast<Bytef*>(data.data()), &size,
                     reinterpret_cast<const Bytef*>(content.data()),
                     static_cast<uLong>(content.size()));
            data.resize(size);
        }
        return "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n4 0 obj\n<< /Length " + std::to_string(data.size()) +
               (deflated ? " /Filter /FlateDecode" : "") + " >>\nstream\n" + data +
               "\nendstream\nendobj\ntrailer << /Root 1 0 R >>\n%%EOF\n";
    };
    // The whole value is written between zero bytes after a fixed header, followed by 300 filler
    // bytes.
    const auto photo = [](const std::string& whole) {
        std::string bytes = "\xFF\xD8\xFF\xE1\x01\x00" + std::string("Exif\0\0MM\0*", 10);
        bytes += std::string(40, '\0') + whole + std::string(3, '\0') + std::string(300, '\x7F');
        return bytes;
    };
    for (const bool patients : {true, false}) {
        SCOPED_TRACE(patients ? "documents naming patients" : "documents naming no patient");
        // Each pass rebuilds from the start: SetUp again, archive, copy and report removed,
        // messages cleared, so the second pass starts from the same state as the first.
        SetUp();
        fs::remove_all(folder_.Path() + "Clinic");
        fs::remove_all(Copy());
        fs::remove(testing::RunFixture::Report());
        host_.Messages.clear();
        MakeArchive({{"Xyzzy", "K31", "", "t1"}, {"Quill", "K32", "Ada", "t2"}});
        // "Xyzzy" is the first patient, and "Plugh" is nobody, so the same documents are built
        // with and without a patient.
        const std::string name = patients ? "Xyzzy" : "Plugh";
        WriteZip(Archive() + "letter.docx", {{"word/document.xml", docx(name)}});
        WriteZip(Archive() + "visit.odt", {{"content.xml", odt(name)}});
        WriteBytes(Archive() + "photo.jpg", photo(patients ? "Ada Quill" : "Ada Plugh"));
        WriteBytes(Archive() + "kerned.pdf", pdf(page(name), false));
        WriteBytes(Archive() + "compressed.pdf", pdf(page(name), true));
        ASSERT_NO_FATAL_FAILURE(Run());
        const std::string report = Report();
        // Without a patient, only the success message is checked, and the leftover checks are
        // skipped.
        if (!patients) {
            EXPECT_EQ(host_.Messages[0].Text, messages::kSuccess) << report;
            continue;
        }
        EXPECT_EQ(host_.Messages[0].Kind, MessageKind::Warning) << host_.Messages[0].Text;
        for (const char* place : {"letter.docx: word/document.xml", "visit.odt: content.xml",
                                  "photo.jpg", "kerned.pdf", "compressed.pdf"}) {
            EXPECT_NE(report.find(place), std::string::npos) << place << "\n" << report;
        }
    }

    // A small zip holding a tar of 112 MiB: more than the check opens in memory.
    fs::remove_all(Copy());
    fs::remove(testing::RunFixture::Report());
    host_.Messages.clear();
    std::string tar;
    {
        const std::unique_ptr<archive, int (*)(archive*)> writer(archive_write_new(),
                                                                 archive_write_free);
        archive_write_set_format_pax_restricted(writer.get());
        std::size_t used = 0;
        // One MiB more than the entry's 112 MiB of data leaves room for the tar headers and
        // padding; used then gives the real length.
        tar.resize(113u << 20);
        ASSERT_EQ(archive_write_open_memory(writer.get(), tar.data(), tar.size(), &used),
                  ARCHIVE_OK);
        const std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                             archive_entry_free);
        const std::string zeros(1u << 20, '\0');
        archive_entry_set_pathname(entry.get(), "zeros.bin");
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), la_int64_t{112} << 20);
        ASSERT_EQ(archive_write_header(writer.get(), entry.get()), ARCHIVE_OK);
        // Writes 112 pieces of one MiB each, matching the size declared in the header.
        for (int mebibyte = 0; mebibyte < 112; ++mebibyte) {
            ASSERT_EQ(archive_write_data(writer.get(), zeros.data(), zeros.size()),
                      static_cast<la_ssize_t>(zeros.size()));
        }
        ASSERT_EQ(archive_write_close(writer.get()), ARCHIVE_OK);
        tar.resize(used);
    }
    // Deflate shrinks the zeros, so the zip file is small while the tar inside still expands to
    // 112 MiB.
    WriteZip(Archive() + "nested.zip", {{"inner.tar", tar}});
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_NE(Report().find("nested.zip: inner.tar"), std::string::npos) << Report();
    EXPECT_NE(Report().find("larger than the room left to open it in memory"), std::string::npos)
        << Report();
}

// A rewrite broken through its test-only seam: the check, which shares none of its code, notices.
TEST_F(CopyCheckTest, ABrokenRewriteIsReported) {
    const std::vector<Patient> patients = {{"Walsh Ciara", "K21", "", "t1"},
                                           {"Quinn Liam", "K22", "", "t2"}};
    // The block written at a wrong offset; one file left out.
    for (const RewriteFault& fault : {RewriteFault{251, {}}, RewriteFault{51, "t2.VekTE"}}) {
        SetUp();
        fs::remove_all(folder_.Path() + "Clinic");
        fs::remove_all(Copy());
        fs::remove(testing::RunFixture::Report());
        host_.Messages.clear();
        MakeArchive(patients);
        // settings_ is read by Run, so the fault is set after MakeArchive and before the run.
        settings_.Fault = fault;
        ASSERT_NO_FATAL_FAILURE(Run());
        EXPECT_EQ(host_.Messages[0].Kind, MessageKind::Warning) << fault.BlockOffset;
        EXPECT_NE(host_.Messages[0].Text.find("Test data files still holding a name or ID: "),
                  std::string::npos)
            << host_.Messages[0].Text;
        // The message itself, not only the report, must name t1 when nothing is left out, and t2
        // when t2 is the file left out.
        EXPECT_NE(host_.Messages[0].Text.find(fault.LeftOut.empty() ? "DTAfiles/t1.VekTE"
                                                                    : "DTAfiles/t2.VekTE"),
                  std::string::npos)
            << host_.Messages[0].Text;
    }
}

} // namespace
} // namespace kestrin
