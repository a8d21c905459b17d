#pragma once

#include <string>
#include <vector>

namespace kestrin::help {

// What a program tells of itself: the one source of its --help text and its manual page.
struct Option {
    const char* Name; // as typed, with its value: "--key FILE"
    const char* Text;
};

struct ExitStatus {
    int Code;
    const char* Meaning;
};

struct ProgramHelp {
    const char* Program;
    const char* Summary; // the manual page's one line: what the program does
    const char* Synopsis;
    std::vector<const char*> Description; // paragraphs
    std::vector<Option> Options;
    std::vector<ExitStatus> ExitStatuses;
};

const ProgramHelp& WindowHelp();
const ProgramHelp& ConsoleHelp();
const ProgramHelp& SampleArchiveHelp();
std::vector<const ProgramHelp*> AllPrograms();

// The --help text: the synopsis, the paragraphs, the options and the exit statuses, in lines of
// at most 79 characters.
std::string UsageText(const ProgramHelp& help);
// The manual page in section 1, as roff source.
std::string ManualPage(const ProgramHelp& help);

} // namespace kestrin::help
