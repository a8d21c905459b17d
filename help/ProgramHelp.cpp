/*
 * Holds the help record of each of the three programs, the one source that UsageText and
 * ManualPage format. Each record is a function-local static, built on the first call, so the
 * references handed out stay valid until the process exits. A record's fields are, in order: the
 * program, the one-line summary, the synopsis, the description paragraphs, the options and the
 * exit statuses. The order of each list is the order in which both outputs print it.
 */
#include "help/ProgramHelp.h"

namespace kestrin::help {

namespace {

// Shared entries, so every program describes --help and --version in the same words. Each program
// still places them in its own list.
const Option kHelpOption = {"--help, -h", "print this help and exit"};
const Option kVersionOption = {"--version", "print the version and exit"};

} // namespace

const ProgramHelp& WindowHelp() {
    // The window program lists no exit statuses, so both its usage text and its manual page leave
    // out the exit-status section entirely.
    static const ProgramHelp help = {
        "kestrin-anonymise",
        "make an anonymised copy of an archived Kestrin database, in a window",
        "kestrin-anonymise [--help | --version]",
        {"Opens the window \"Anonymise Kestrin Data\". Its folder list starts in the program's "
         "own folder. Open the archive folder (the folder that holds LogData.FB) with a "
         "double-click: a single click only highlights a folder, and \"Anonymise\" works on the "
         "folder that is open. Then press \"Anonymise\".",
         "The anonymised copy is made beside the archive folder, named after it with "
         "\"_Anonymous_\" and the date and time added, and a report named after the copy with "
         "\".report.txt\" added is written beside it. The archive folder itself is only read. "
         "Until the copy went through every step its folder ends in \"_incomplete\".",
         "The window needs a display. Without one, start it as \"xvfb-run kestrin-anonymise\", "
         "or use kestrin-anonymise-cli."},
        {kHelpOption, kVersionOption},
        {}};
    return help;
}

const ProgramHelp& ConsoleHelp() {
    // The widest option name here is "--reuse-key OLD", so option texts start at column 19. The
    // 129 entry carries 130 and 143 in its text, because only its own code is printed as a label.
    static const ProgramHelp help = {
        "kestrin-anonymise-cli",
        "make an anonymised copy of an archived Kestrin database from a terminal or a script",
        "kestrin-anonymise-cli [--timings] [--key FILE [--reuse-key OLD]] [--] ARCHIVE_FOLDER",
        {"Makes an anonymised copy of an archived Kestrin database folder, beside it, named "
         "ARCHIVE_FOLDER_Anonymous_YYYYMMDD_HHNNSS. The selected folder itself is only read. "
         "Until the copy went through every step its folder ends in \"_incomplete\"; a report "
         "named after the copy folder with \".report.txt\" appended is written beside it.",
         "Messages go to standard error: 'error: TEXT' for an error, 'warning: TEXT' when the "
         "copy still identifies patients, the text alone for success. When standard error is a "
         "terminal it also shows the status and a progress bar. When the copy went through every "
         "step its folder's path is printed on standard output."},
        {{"--key FILE",
          "also write the re-identification key: a new CSV file (mode 0600) with one line per "
          "generated identity and the patient it stands for. FILE must not exist and must not "
          "lie in the archive folder or its copy. Names are in UTF-8. A value that begins with "
          "= + - @ a tab, a carriage return or ' is written with a ' before it, so that a "
          "spreadsheet shows it as text and never runs it: '+1 stands for +1. Keep it apart from "
          "the copy."},
         {"--reuse-key OLD",
          "give every patient listed in OLD, a key written by an earlier run, the identity OLD "
          "lists for it (same stored name and ID, byte for byte), so that the same patient has "
          "the same identity in both copies; every other patient gets a new number above the "
          "highest in OLD. Needs --key FILE, which then lists every patient of this run. OLD is "
          "only read. A FILE that is OLD, an OLD that is not a key of this program, or an "
          "identity of OLD that the archive already holds for another patient is a usage error "
          "naming the line, given before anything is copied. Keep both keys apart from the "
          "copies."},
         {"--timings", "print where the time went (copy, count, scan, statements, files, "
                       "commits, rebuild, check and sync of the copy)"},
         kVersionOption,
         kHelpOption,
         {"--", "end of the options: the next argument is the archive folder, even when it "
                "begins with '-'"}},
        {{0, "success: the anonymised copy is made"},
         {1, "the run ended with an error message"},
         {2, "usage error: no archive folder, an unknown option, or a key file or earlier key "
             "refused"},
         {3, "an unexpected error ended the run (its text is printed)"},
         {4, "the copy was made but some of it still identifies patients (the findings and the "
             "report's path are printed)"},
         {129, "SIGHUP stopped the run at its next safe point (\"The run was stopped.\" and the "
               "unfinished copy are printed); 130 for SIGINT (Ctrl+C), 143 for SIGTERM"}}};
    return help;
}

const ProgramHelp& SampleArchiveHelp() {
    // "--tests-per-patient N", at 21 characters, is the widest name here, so UsageText starts
    // option texts at column 2 + 21 + 2 = 25.
    static const ProgramHelp help = {
        "kestrin-sample-archive",
        "make a sample archive of made-up patients for trying the anonymiser",
        "kestrin-sample-archive [options] FOLDER",
        {"Makes an archive folder (LogData.FB and test data files) for trying the anonymiser. "
         "Every patient in it is made up."},
        {{"--patients N", "patients (default 20)"},
         {"--tests-per-patient N", "tests of each patient (default 3)"},
         {"--seed N", "the same seed makes the same archive (default 1)"},
         {"--file-size N", "bytes of each test data file (default 4096)"},
         {"--charset NAME", "the database's default character set, as a clinic's may have "
                            "(default NONE)"},
         {"--structure N",
          "the database's on-disk structure: 12 (Firebird 3, the default), 13 "
          "(Firebird 4, where its engine is installed) or 11 (Firebird 2.5, as the "
          "clinic software writes it)"},
         {"--awkward", "add the hard cases: quotes, code-page letters, nulls, deleted tests, odd "
                       "test types and file names, short and missing files"},
         {"--library PATH",
          "database client library (default: bin/libfbembed.so beside this program)"},
         kVersionOption,
         kHelpOption},
        {{0, "the archive is made"},
         {1, "the archive could not be made (the reason is printed)"},
         {2, "usage error"}}};
    return help;
}

// This order is the order in which ManualPagesMain writes the pages and in which each SEE ALSO
// section lists the other programs.
std::vector<const ProgramHelp*> AllPrograms() {
    return {&WindowHelp(), &ConsoleHelp(), &SampleArchiveHelp()};
}

} // namespace kestrin::help
