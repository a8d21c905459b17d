/*
 * Turns a program's help record into two outputs: --help text filled to 79 columns, and the roff
 * source of a section-1 manual page. Wrapped fills words for the usage text, and Roff escapes
 * every text put into the page. The page's SEE ALSO section names every other program from
 * AllPrograms, so the pages refer to one another.
 */
#include "help/ProgramHelp.h"
#include "support/Version.h"

#include <algorithm>
#include <sstream>

namespace kestrin::help {

namespace {

constexpr std::size_t kWidth = 79;

// Words of text in lines of at most kWidth characters, each line after the first indented.
std::string Wrapped(const std::string& text, std::size_t firstColumn, std::size_t indent) {
    std::istringstream words(text);
    std::string out, word;
    // column counts the characters already on the current line, starting at firstColumn, so text
    // placed after a label wraps at the same width.
    std::size_t column = firstColumn;
    bool lineEmpty = true;
    while (words >> word) {
        // A line breaks only once it holds a word, so a word wider than the room after the indent
        // stays alone on its line. Example: at column 70, a 9-character word needs 70 + 1 + 9 = 80
        // > 79, so it starts a new line.
        if (!lineEmpty && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        lineEmpty = false;
    }
    // Empty text gives a lone "\n".
    return out + "\n";
}

// Text as roff reads it literally: backslashes and minus signs escaped, no line taken as a request.
std::string Roff(const std::string& text) {
    std::string out;
    for (const char c : text) {
        // "\e" prints a backslash and "\-" a true minus sign, so "--key" becomes "\-\-key".
        out += c == '\\' ? std::string("\\e") : c == '-' ? std::string("\\-") : std::string(1, c);
    }
    // roff reads a line that begins with "." or "'" as a request; the zero-width "\&" placed
    // before it keeps the line as text.
    return out.starts_with('.') || out.starts_with('\'') ? "\\&" + out : out;
}

std::string Upper(std::string text) {
    // Upper-cases ASCII letters only and leaves every other byte as it is; unlike std::toupper,
    // the result does not depend on the locale.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
    return text;
}

} // namespace

std::string UsageText(const ProgramHelp& help) {
    // An indent of 7 is the width of "Usage: ", so continued synopsis lines start under its first
    // word.
    std::string out = Wrapped(std::string("Usage: ") + help.Synopsis, 0, 7);
    for (std::size_t i = 0; i < help.Description.size(); ++i) {
        out += (i > 0 ? "\n" : "") + Wrapped(help.Description[i], 0, 0);
    }
    std::size_t nameWidth = 0;
    for (const Option& option : help.Options) {
        nameWidth = std::max(nameWidth, std::string(option.Name).size());
    }
    // Option texts start two spaces after the widest name. With "--reuse-key OLD" (15 characters)
    // as the widest, textColumn is 2 + 15 + 2 = 19.
    const std::size_t textColumn = 2 + nameWidth + 2;
    if (!help.Options.empty()) {
        out += "\nOptions:\n";
    }
    for (const Option& option : help.Options) {
        std::string name = option.Name;
        name.resize(nameWidth, ' ');
        out += "  " + name + "  " + Wrapped(option.Text, textColumn, textColumn);
    }
    if (!help.ExitStatuses.empty()) {
        out += "\nExit status:\n";
    }
    for (const ExitStatus& status : help.ExitStatuses) {
        // Column 5 fits a one-digit code ("  0  "). A code such as 129 pushes the first line's
        // text to column 7, while its continued lines still start at 5.
        out += "  " + std::to_string(status.Code) + "  " + Wrapped(status.Meaning, 5, 5);
    }
    return out;
}

std::string ManualPage(const ProgramHelp& help) {
    const std::string program = help.Program;
    std::string out = ".TH " + Roff(Upper(program)) + " 1 \"\" \"kestrin\\-anonymise " + kVersion +
                      "\" \"User Commands\"\n";
    out += ".SH NAME\n" + Roff(program) + " \\- " + Roff(help.Summary) + "\n";
    out += ".SH SYNOPSIS\n" + Roff(help.Synopsis) + "\n";
    out += ".SH DESCRIPTION\n";
    for (std::size_t i = 0; i < help.Description.size(); ++i) {
        out += (i > 0 ? ".PP\n" : "") + Roff(help.Description[i]) + "\n";
    }
    if (!help.Options.empty()) {
        out += ".SH OPTIONS\n";
    }
    for (const Option& option : help.Options) {
        out += ".TP\n.B " + Roff(option.Name) + "\n" + Roff(option.Text) + "\n";
    }
    if (!help.ExitStatuses.empty()) {
        // The section name holds a space, so it is quoted to stay one argument.
        out += ".SH \"EXIT STATUS\"\n";
    }
    for (const ExitStatus& status : help.ExitStatuses) {
        out += ".TP\n.B " + std::to_string(status.Code) + "\n" + Roff(status.Meaning) + "\n";
    }
    out += ".SH \"SEE ALSO\"\n";
    std::string others;
    for (const ProgramHelp* other : AllPrograms()) {
        if (other->Program != program) {
            // Each .BR line sets the name in bold and "(1)" in roman. The lines are joined by
            // ",\n", and the page's own program is left out.
            others +=
                (others.empty() ? "" : ",\n") + std::string(".BR ") + Roff(other->Program) + " (1)";
        }
    }
    return out + others + "\n";
}

} // namespace kestrin::help
