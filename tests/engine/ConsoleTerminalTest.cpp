/*
 * Runs the program on a three-entry archive with its error stream on a terminal and checks what it
 * prints there. Status lines must end in carriage return and line feed, a progress bar must be
 * redrawn in place, and the success message must come last, with no idle status printed.
 */
#include "engine/Messages.h"
#include "tests/common/Archive.h"
#include "tests/common/Console.h"
#include "tests/common/TempFolder.h"

#include <gtest/gtest.h>

namespace kestrin {
namespace {

TEST(ConsoleTerminalTest, ShowsTheRunsProgressAndEndsWithItsMessageNotTheWindowsPrompt) {
    testing::TempFolder folder;
    testing::MakeArchive(folder / "Clinic", 3);
    const testing::ProgramRun run = testing::RunProgram(
        {.Arguments = {folder / "Clinic"}, .ErrorsOnTerminal = true}, folder.Path());
    EXPECT_EQ(run.ExitCode(), 0) << run.Errors;
    // A terminal ends each line with a carriage return too.
    EXPECT_NE(run.Errors.find(std::string(messages::kStatusCopying) + "\r\n"), std::string::npos)
        << run.Errors;
    EXPECT_NE(run.Errors.find(std::string(messages::kStatusAnonymising) + "\r\n"),
              std::string::npos)
        << run.Errors;
    // The bar starts each redraw with a bare carriage return, so the cursor goes back over the
    // same line instead of moving to a new one.
    EXPECT_NE(run.Errors.find("\r[#"), std::string::npos) << "no progress bar:\n" << run.Errors;
    // The success message must stand on a line of its own: a line break comes before it as well as
    // after, and nothing follows it.
    EXPECT_TRUE(run.Errors.ends_with(std::string("\r\n") + messages::kSuccess + "\r\n"))
        << run.Errors;
    EXPECT_EQ(run.Errors.find(messages::kStatusIdle), std::string::npos) << run.Errors;
}

} // namespace
} // namespace kestrin
