#pragma once

#include "tests/common/Console.h"
#include "tests/common/Downloads.h"
#include "tests/engine/RunFixture.h"

#include <filesystem>
#include <string>
#include <vector>

namespace kestrin {

// Every hard case of real archives in one archive made by hand, not by the sample tool.
class HandMadeArchiveTest : public testing::RunFixture {
protected:
    const std::string kMuller = "M\xFCller J\xFCrgen"; // Windows-1252, as stored

    void MakeArchive() {
        std::filesystem::create_directories(Archive());
        testing::CreateArchiveDatabase(
            Archive() + "LogData.FB",
            {testing::CreateDownloads({.FileName = "CHAR(30)"}),
             "CREATE TABLE AUDIT_LOG (OLD_NAME VARCHAR(40), OLD_ID VARCHAR(20), OLD_BIRTH DATE)",
             "CREATE TRIGGER DOWNLOADS_AUDIT FOR Downloads AFTER UPDATE AS BEGIN INSERT INTO "
             "AUDIT_LOG VALUES (OLD.PATIENTNAME, OLD.PATIENTID, OLD.DATEOFBIRTH); END",
             "CREATE TABLE CONTACTS (CONTACT_NAME VARCHAR(40))",
             "INSERT INTO CONTACTS VALUES ('BYRNE SEAN')", // in other letter case
             Row(1, "Murphy Aoife", "K0001", "F", "TEQ", "murphy1.dta"),
             Row(2, "Murphy Aoife", "K0001", "T", "ABR", "murphy2"),  // no extension, CHAR
             Row(3, "Byrne Sean", "K0002", "T", "TEQ", "byrne1.dta"), // all rows marked
             Row(4, "Byrne Sean", "K0002", "D", "DPG", "byrne2.dta"),
             Row(5, kMuller, "K0003", "F", "TEQ",
                 "M\xFC"
                 "ller.dta"),
             Row(6, "Patient100001", "ID100001", "F", "TEQ", "stored.dta"),
             Row(7, "Nolan Orla", "K0005", "F", "XYZ", "nolan.dta"),
             Row(8, "Quinn Liam", "id100003", "F", "TEQ", "quinn.dta")});
        testing::WriteTestDataFile(Archive() + "DTAfiles/murphy1.VekTE", "Murphy Aoife", "K0001");
        testing::WriteTestDataFile(Archive() + "ABRfiles/murphy2.VekABR", "Murphy Aoife", "K0001");
        testing::WriteTestDataFile(Archive() + "DTAfiles/byrne1.VekTE", "Byrne Sean", "K0002");
        testing::WriteTestDataFile(Archive() + "DPGfiles/byrne2.VekDPG", "Byrne Sean", "K0002");
        // On disk under its UTF-8 name, in other letter case.
        testing::WriteTestDataFile(Archive() + "DTAfiles/M\xC3\x9CLLER.vekte", kMuller, "K0003");
        testing::WriteTestDataFile(Archive() + "DTAfiles/stored.VekTE", "Patient100001",
                                   "ID100001");
        // Leftovers: a file of a type none of the four, a short one, one no row names.
        testing::WriteTestDataFile(Archive() + "DTAfiles/nolan.VekTE", "Nolan Orla", "K0005");
        testing::WriteTestDataFile(Archive() + "DTAfiles/quinn.VekTE", "Quinn Liam", "id100003",
                                   1000);
        testing::WriteTestDataFile(Archive() + "DTAfiles/orphan.VekTE", "Walsh Ciara", "K0099");
        testing::WriteBytes(Archive() + "export.csv", "id;name\nk0001;murphy aoife\n");
        // A name as UTF-8 writes it, and a note put among the test data files.
        testing::WriteBytes(Archive() + "notes.txt", "Seen: M\xC3\xBCller J\xC3\xBCrgen\n");
        testing::WriteBytes(Archive() + "DTAfiles/readme.txt", "Quinn Liam called\n");
    }

    static std::string Row(int key, const std::string& name, const std::string& id,
                           const std::string& pending, const std::string& type,
                           const std::string& file) {
        return "INSERT INTO Downloads VALUES (" + std::to_string(key) + ", '" + name + "', '" + id +
               "', 'Fore', 'Mother', 'Notes', '1970-01-02', '" + pending + "', '" + type +
               "', NULL, '" + file + "')";
    }

    // The console front end reads the real clock: its copy folder is the one it prints.
    testing::ProgramRun RunConsole(std::vector<std::string> arguments) {
        arguments.push_back(ArchivePath());
        testing::ProgramRun run = testing::RunProgram({.Arguments = arguments}, folder_.Path());
        copy_ = run.Output.empty() ? "" : run.Output.substr(0, run.Output.size() - 1) + "/";
        return run;
    }

    std::size_t CopyFolders() const { return testing::CopiesIn(folder_.Path()).Folders(); }

    std::string ConsoleReport() const {
        return testing::ReadBytes(copy_.substr(0, copy_.size() - 1) + ".report.txt");
    }

    std::string copy_;
};

} // namespace kestrin
